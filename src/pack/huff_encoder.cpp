#include "pack/huff_encoder.h"

#include <algorithm>
#include <vector>

// Package-merge: each of the maxLength rounds merges the sorted leaves with
// the pairs (packages) of the previous round; a symbol's code length is the
// number of rounds in which it is part of the 2(m-1) cheapest items.
void BuildCodeLengths(const u32* freqs, int n, int maxLength, u8* lengths) {
  std::vector<std::pair<u64, int>> leaves;
  for (int i = 0; i < n; i++) {
    lengths[i] = 0;
    if (freqs[i] != 0) leaves.push_back({freqs[i], i});
  }
  int m = int(leaves.size());
  if (m == 0) return;
  if (m == 1) {
    lengths[leaves[0].second] = 1;
    return;
  }
  std::sort(leaves.begin(), leaves.end());

  // Packages of every round, each a list of items; an item is a leaf or a
  // pair of items of the previous round's list.
  struct Node {
    u64 weight;
    int leaf;   // symbol rank in `leaves`, or -1
    int left;   // for packages: index into the previous round's list
  };
  std::vector<std::vector<Node>> rounds;
  rounds.resize(size_t(maxLength));
  // Round 0 (deepest level): the leaves only.
  for (int k = 0; k < m; k++) rounds[0].push_back({leaves[size_t(k)].first, k, -1});
  for (int r = 1; r < maxLength; r++) {
    const std::vector<Node>& prev = rounds[size_t(r - 1)];
    std::vector<Node>& cur = rounds[size_t(r)];
    size_t pairs = prev.size() / 2;
    size_t li = 0, pi = 0;
    while (li < size_t(m) || pi < pairs) {
      u64 pw = pi < pairs ? prev[2 * pi].weight + prev[2 * pi + 1].weight : ~u64(0);
      if (li < size_t(m) && leaves[li].first <= pw) {
        cur.push_back({leaves[li].first, int(li), -1});
        li++;
      } else {
        cur.push_back({pw, -1, int(2 * pi)});
        pi++;
      }
    }
  }
  // Take the 2(m-1) cheapest items of the last round and count, for each leaf,
  // how often it is reached.
  std::vector<int> depth(size_t(m), 0);
  size_t take = size_t(2 * (m - 1));
  for (int r = maxLength - 1; r >= 0; r--) {
    const std::vector<Node>& cur = rounds[size_t(r)];
    size_t next = 0;
    for (size_t i = 0; i < take && i < cur.size(); i++) {
      if (cur[i].leaf >= 0) {
        depth[size_t(cur[i].leaf)]++;
      } else {
        next = size_t(cur[i].left) + 2;
      }
    }
    take = next;
  }
  for (int k = 0; k < m; k++) lengths[leaves[size_t(k)].second] = u8(depth[size_t(k)]);
}

void AssignCodes(const u8* lengths, int n, u16* codes) {
  u32 count[16] = {};
  for (int i = 0; i < n; i++) count[lengths[i] & 15]++;
  count[0] = 0;
  u32 next[16] = {};
  u32 code = 0;
  for (int len = 1; len < 16; len++) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  for (int i = 0; i < n; i++) {
    int len = lengths[i] & 15;
    codes[i] = len ? u16(next[len]++) : 0;
  }
}

u64 CodedBits(const u32* freqs, const u8* lengths, int n) {
  u64 bits = 0;
  for (int i = 0; i < n; i++) bits += u64(freqs[i]) * lengths[i];
  return bits;
}
