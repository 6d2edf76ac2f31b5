// The adaptive linear predictor of the audio filter, for one byte channel:
// shared by the decoder's filter and the encoder's forward transform, so that
// both adapt their weights in exactly the same steps.
//
// A sample is predicted from the previous sample and its last three deltas
// with three weights. The residual stored in the stream is prediction minus
// sample (mod 256). Every 32 samples the weight whose change would have given
// the smallest sum of residual errors moves by one step, within -17..16.
#pragma once

#include "platform/base.h"

struct AudioPredictor {
  u32 prev = 0;
  u32 count = 0;
  i32 prevDelta = 0, d1 = 0, d2 = 0, d3 = 0;
  i32 k1 = 0, k2 = 0, k3 = 0;
  u32 errors[7] = {0, 0, 0, 0, 0, 0, 0};

  // The predicted next sample (0..255); call once per sample, then Update.
  u32 Predict() {
    d3 = d2;
    d2 = prevDelta - d1;
    d1 = prevDelta;
    const u32 sum = 8 * prev + u32(k1 * d1) + u32(k2 * d2) + u32(k3 * d3);
    return (sum >> 3) & 0xFF;
  }

  // Takes the sample and its residual (both 0..255) and adapts the weights.
  void Update(u32 sample, u32 residual) {
    prevDelta = i8(u8(sample - prev));
    prev = sample;
    const i32 t = i32(i8(u8(residual))) * 8;
    errors[0] += u32(Abs(t));
    errors[1] += u32(Abs(t - d1));
    errors[2] += u32(Abs(t + d1));
    errors[3] += u32(Abs(t - d2));
    errors[4] += u32(Abs(t + d2));
    errors[5] += u32(Abs(t - d3));
    errors[6] += u32(Abs(t + d3));
    if ((count & 31) == 0) {
      u32 best = 0;
      for (u32 j = 1; j < 7; j++)
        if (errors[j] < errors[best]) best = j;
      for (u32 j = 0; j < 7; j++) errors[j] = 0;
      switch (best) {
        case 1: if (k1 >= -16) k1--; break;
        case 2: if (k1 < 16) k1++; break;
        case 3: if (k2 >= -16) k2--; break;
        case 4: if (k2 < 16) k2++; break;
        case 5: if (k3 >= -16) k3--; break;
        case 6: if (k3 < 16) k3++; break;
        default: break;
      }
    }
    count++;
  }

 private:
  static i32 Abs(i32 v) { return v < 0 ? -v : v; }
};
