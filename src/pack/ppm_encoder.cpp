/*
 * Writes PPM blocks. BeginBlock appends the header and restarts the range coder, the Encode
 * methods pass symbols through the shared model, and Close codes the end mark and flushes. The
 * model and the escape byte outlive a block, which lets the next one continue without a new model.
 */
#include "pack/ppm_encoder.h"

int PpmEncoder::OrderCode(int order) {
  if (order >= 2 && order <= 16) return order - 1;
  // Order 22 gives 16 + 3 / 3 = 17; order 64 gives 31, the largest value five bits hold.
  if (order >= 19 && order <= 64 && (order - 16) % 3 == 0) return 16 + (order - 19) / 3;
  return -1;
}

// Out-of-range orders land on the ends: 1 gives 2 and 70 gives 64. Between them, 18 gives 19.
int PpmEncoder::NearestOrder(int order) {
  int best = 2;
  for (int o = 3; o <= 64; o++) {
    if (OrderCode(o) < 0) continue;
    int d = o > order ? o - order : order - o;
    int bestD = best > order ? best - order : order - best;
    if (d < bestD) best = o;
  }
  return best;
}

int PpmEncoder::RarestByte(const u8* data, size_t n) {
  size_t counts[256] = {};
  for (size_t i = 0; i < n; i++) counts[data[i]]++;
  // With the strict comparison below, empty data yields 2.
  int best = 2;
  for (int b = 0; b < 256; b++)
    if (counts[b] < counts[best]) best = b;
  return best;
}

bool PpmEncoder::BeginBlock(std::vector<u8>* output, const PpmParams& params, bool newModel,
                            int newEscape) {
  int orderCode = OrderCode(params.order);
  if (newModel && (orderCode < 0 || params.memoryMiB < 1 || params.memoryMiB > 256)) return false;
  if (!newModel && !model.HasModel()) return false;
  out = output;
  // A value outside 0..255, such as the default -1, keeps the current escape byte.
  bool setEscape = newEscape >= 0 && newEscape <= 255 && newEscape != escape;
  u8 flags = 0x80;
  if (newModel) flags |= u8(0x20 | orderCode);
  if (setEscape) flags |= 0x40;
  out->push_back(flags);
  if (newModel) out->push_back(u8(params.memoryMiB - 1));
  if (setEscape) {
    out->push_back(u8(newEscape));
    escape = newEscape;
  }
  if (newModel) {
    // Unlike the checks above, a failure here comes after header bytes were appended.
    if (!model.alloc.OpenMemory(u32(params.memoryMiB))) return false;
    model.StartModel(params.order);
  }
  coder.Start(out);
  open = true;
  return true;
}

void PpmEncoder::EncodeData(const u8* data, size_t n) {
  const u8 esc = u8(escape);
  for (size_t i = 0; i < n; i++) {
    u8 b = data[i];
    model.EncodeSymbol(coder, b);
    if (b == esc) model.EncodeSymbol(coder, kCodeLiteral);
  }
}

bool PpmEncoder::EncodeCopy(u32 distance, u32 length) {
  if (distance == 1 && length >= 4 && length <= 259) {
    EncodeSymbol(u8(escape));
    EncodeSymbol(kCodeRepeat);
    EncodeSymbol(u8(length - 4));
    return true;
  }
  // Distance 300 with length 40 sends d = 298 as 0, 1, 42, then 8 for the length.
  if (distance >= 2 && distance - 2 <= 0xFFFFFF && length >= 32 && length <= 287) {
    u32 d = distance - 2;
    EncodeSymbol(u8(escape));
    EncodeSymbol(kCodeLongCopy);
    EncodeSymbol(u8(d >> 16));
    EncodeSymbol(u8(d >> 8));
    EncodeSymbol(u8(d));
    EncodeSymbol(u8(length - 32));
    return true;
  }
  return false;
}

// Record bytes equal to the escape byte are not followed by kCodeLiteral, unlike in EncodeData.
void PpmEncoder::EncodeFilterRecord(const u8* record, size_t n) {
  EncodeSymbol(u8(escape));
  EncodeSymbol(kCodeFilter);
  for (size_t i = 0; i < n; i++) EncodeSymbol(record[i]);
}

void PpmEncoder::Close(u8 closeCode) {
  // Closing twice adds no second end mark.
  if (!open) return;
  EncodeSymbol(u8(escape));
  EncodeSymbol(closeCode);
  coder.Flush();
  open = false;
}

void PpmEncoder::EndEntry() { Close(kCodeEntryEnd); }

void PpmEncoder::EndBlock() { Close(kCodeBlockEnd); }

std::vector<u8> PpmPackEntry(const u8* data, size_t n, const PpmParams& params) {
  std::vector<u8> out;
  PpmEncoder enc;
  if (!enc.BeginBlock(&out, params, true, PpmEncoder::RarestByte(data, n))) return {};
  enc.EncodeData(data, n);
  enc.EndEntry();
  return out;
}

std::vector<std::vector<u8>> PpmPackSolid(const std::vector<std::vector<u8>>& entries,
                                          const PpmParams& params) {
  std::vector<u8> all;
  for (const auto& e : entries) all.insert(all.end(), e.begin(), e.end());
  // Chosen over all entries together, so only the first header can need to announce it.
  int escape = PpmEncoder::RarestByte(all.data(), all.size());
  std::vector<std::vector<u8>> packed(entries.size());
  PpmEncoder enc;
  for (size_t i = 0; i < entries.size(); i++) {
    if (!enc.BeginBlock(&packed[i], params, i == 0, escape)) return {};
    enc.EncodeData(entries[i].data(), entries[i].size());
    enc.EndEntry();
  }
  return packed;
}
