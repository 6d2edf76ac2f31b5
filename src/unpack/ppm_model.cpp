/*
 * Grows and renews the adaptive statistics behind the symbol coding. StartModel fills the fixed
 * lookup tables and calls RestartModel, which lays out an empty root context. After a symbol is
 * coded, UpdateModel adds it to the contexts that escaped and moves minContext and maxContext to
 * the next context, calling CreateSuccessors where a successor is still a text position. Rescale
 * runs earlier, when a frequency passes kMaxFreq. Contexts, states and text share one heap and
 * refer to each other by offset, with 0 meaning none; running out of room leads back to
 * RestartModel.
 */
#include "unpack/ppm_model.h"

#include "platform/text.h"

// Indexed by the top four bits of a binary probability just after a miss. The surer the failed
// prediction was, the smaller the escape share that UpdateModel gives the context when it gains a
// second state.
const u8 PpmModel::kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

namespace {

const u16 kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

}  // namespace

PpmModel::PpmModel()
    : memoryFailed(false),
      low(0),
      code(0),
      range(0),
      minContext(0),
      maxContext(0),
      foundState(0),
      orderFall(0),
      runLength(0),
      initRL(0),
      maxOrder(0),
      prevSuccess(0),
      hiBitsFlag(0),
      initEsc(0),
      numMasked(0),
      restartCount(0),
      charMask(),
      ns2Indx(),
      ns2bsIndx(),
      hb2Flag(),
      dummySee(),
      seeContexts(),
      binSumm() {}

PpmModel::~PpmModel() {}

void PpmModel::ReleaseMemory() {
  alloc.ReleaseMemory();
  // HasModel and BeginBlock test minContext, so the references must not outlive the heap.
  minContext = maxContext = foundState = 0;
}

// The order must be stored first, because RestartModel derives initRL and orderFall from it. The
// tables below do not depend on the statistics, so a restart leaves them alone.
void PpmModel::StartModel(int order) {
  maxOrder = order;
  restartCount = 0;
  RestartModel();
  // Indexed by the suffix's state count minus 1. The values are even because prevSuccess takes bit
  // 0 of the same binSumm column.
  ns2bsIndx[0] = 0;
  ns2bsIndx[1] = 2;
  MemFill(ns2bsIndx + 2, 4, 9);
  MemFill(ns2bsIndx + 11, 6, 256 - 11);
  int i = 0;
  for (; i < 3; i++) ns2Indx[i] = u8(i);
  // From 3 on, each value fills a run one entry longer than the one before.
  for (int value = 3, run = 1, left = 1; i < 256; i++) {
    // Runs of 1, 2, ... 22 entries fill indexes 3 to 255 exactly (253 entries), so the last value
    // is 24, the last row of seeContexts.
    ns2Indx[i] = u8(value);
    if (--left == 0) {
      left = ++run;
      value++;
    }
  }
  MemFill(hb2Flag, 0, 0x40);
  MemFill(hb2Flag + 0x40, 8, 0x100 - 0x40);
  // A shift of 7 makes PpmSee::Update do nothing, so the dummy cell never adapts its shift.
  dummySee.shift = 7;
}

void PpmModel::RestartModel() {
  alloc.ResetLayout();
  initRL = -(maxOrder < 12 ? maxOrder : 12) - 1;
  u32 root = alloc.TakeContext();
  // 128 units of two states each hold all 256 symbols.
  u32 stats = alloc.TakeUnits(128);
  minContext = maxContext = root;
  PpmContext* mc = Ctx(root);
  mc->suffix = 0;
  orderFall = maxOrder;
  mc->numStats = 256;
  // One count for each of the 256 symbols plus one for the escape.
  mc->summFreq = 257;
  mc->stats = stats;
  PpmState* s = St(stats);
  for (int i = 0; i < 256; i++) {
    s[i].symbol = u8(i);
    s[i].freq = 1;
    s[i].SetSuccessor(0);
  }
  // The escape path reads the symbol of foundState, so it must name a state even before the first
  // symbol.
  foundState = stats;
  runLength = initRL;
  prevSuccess = 0;
  for (int i = 0; i < 128; i++)
    for (int k = 0; k < 8; k++)
      for (int m = 0; m < 64; m += 8) binSumm[i][k + m] = u16(kBinScale - kInitBinEsc[k] / (i + 2));
  for (int i = 0; i < 25; i++) {
    for (int k = 0; k < 16; k++) {
      // The first Mean() thus returns 5 * i + 10: row 0 starts at 80, and 80 >> 3 is 10.
      seeContexts[i][k].summ = u16((5 * i + 10) << 3);
      seeContexts[i][k].shift = 3;
      seeContexts[i][k].count = 4;
    }
  }
}

// Halves the frequencies of MinContext (the found state first), keeping the
// states sorted by frequency; states that fall to 0 are dropped.
void PpmModel::Rescale() {
  PpmContext* mc = Ctx(minContext);
  u32 oldNumStats = mc->numStats;
  PpmState* stats = St(mc->stats);
  PpmState* p = St(foundState);
  for (; p != stats; p--) {
    PpmState t = p[0];
    p[0] = p[-1];
    p[-1] = t;
  }
  stats->freq = u8(stats->freq + 4);
  mc->summFreq = u16(mc->summFreq + 4);
  u32 escFreq = u32(mc->summFreq) - p->freq;
  // Below full order halving rounds up, so a frequency of 1 stays 1. At full order it becomes 0
  // and the state is dropped.
  u32 adder = orderFall != 0;
  p->freq = u8((p->freq + adder) >> 1);
  u32 sum = p->freq;
  for (u32 i = oldNumStats - 1; i != 0; i--) {
    p++;
    escFreq -= p->freq;
    p->freq = u8((p->freq + adder) >> 1);
    sum += p->freq;
    if (p[0].freq > p[-1].freq) {
      PpmState t = p[0];
      PpmState* q = p;
      do {
        q[0] = q[-1];
        q--;
      } while (q != stats && t.freq > q[-1].freq);
      q[0] = t;
    }
  }
  if (p->freq == 0) {
    u32 zeros = 0;
    do {
      zeros++;
      p--;
    } while (p->freq == 0);
    escFreq += zeros;
    mc->numStats = u16(oldNumStats - zeros);
    if (mc->numStats == 1) {
      // The one state overlays summFreq and stats, so it is copied out and the array released
      // before it is written back. Its frequency is halved along with the escape count: 60 with
      // escape 5 goes to 30 and 2, then 15 and 1.
      PpmState t = stats[0];
      do {
        t.freq = u8(t.freq - (t.freq >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      alloc.ReleaseUnits(mc->stats, (oldNumStats + 1) >> 1);
      *mc->OneState() = t;
      foundState = Ref(mc->OneState());
      return;
    }
  }
  mc->summFreq = u16(sum + escFreq - (escFreq >> 1));
  u32 n0 = (oldNumStats + 1) >> 1;
  u32 n1 = (u32(mc->numStats) + 1) >> 1;
  if (n0 != n1) mc->stats = alloc.ShrinkBlock(mc->stats, n0, n1);
  foundState = mc->stats;
}

// Builds the missing one-state contexts for the found symbol along the suffix
// chain of MinContext, whose states still point into the text. Returns the
// longest of them, or 0 when memory is exhausted (the model then restarts).
u32 PpmModel::CreateSuccessors(bool skip) {
  PpmState* fs = St(foundState);
  const u32 upBranch = fs->Successor();
  const u8 sym = fs->symbol;
  PpmState* ps[kMaxOrder];
  u32 numPs = 0;
  if (!skip) ps[numPs++] = fs;
  PpmContext* pc = Ctx(minContext);
  while (pc->suffix != 0) {
    pc = Ctx(pc->suffix);
    PpmState* s;
    if (pc->numStats != 1) {
      s = FindSymbol(St(pc->stats), sym);
    } else {
      s = pc->OneState();
    }
    u32 succ = s->Successor();
    // A different successor means this shorter context already has a real context for the symbol,
    // which becomes the suffix of the first new one.
    if (succ != upBranch) {
      pc = Ctx(succ);
      break;
    }
    // The chain is never longer than the order limit in a model built by
    // these rules; the bound keeps the array safe regardless.
    if (numPs == u32(kMaxOrder)) return 0;
    ps[numPs++] = s;
  }
  if (numPs == 0) return Ref(pc);

  PpmState up;
  up.symbol = alloc.heap[upBranch];
  up.SetSuccessor(upBranch + 1);
  if (pc->numStats != 1) {
    if (Ref(pc) <= alloc.textEnd) return 0;
    PpmState* s = FindSymbol(St(pc->stats), up.symbol);
    // The starting frequency follows the symbol's share in the parent. With freq 11, summFreq 18
    // and 4 states, cf is 10 and s0 is 4, giving 1 + 31 / 8 = 4.
    u32 cf = s->freq - 1u;
    u32 s0 = pc->summFreq - pc->numStats - cf;
    up.freq = u8(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
  } else {
    up.freq = pc->OneState()->freq;
  }
  u32 c = Ref(pc);
#if !VAZ_SMALL_CODE && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The usual case: the never-used gap holds every new context, which
  // TakeContext would cut from its top one after another. Each context's
  // first 8 bytes (a count of one and the state) are the same.
  if (alloc.highCursor - alloc.lowCursor >= numPs * PpmAllocator::kUnitSize) {
    const u64 head = 1u | (u32(up.symbol) << 16) | (u32(up.freq) << 24) | (u64(upBranch + 1) << 32);
    u32 n = alloc.highCursor;
    do {
      n -= PpmAllocator::kUnitSize;
      u8* nc = alloc.heap + n;
      __builtin_memcpy(nc, &head, 8);
      __builtin_memcpy(nc + 8, &c, 4);
      ps[--numPs]->SetSuccessor(n);
      c = n;
    } while (numPs != 0);
    alloc.highCursor = n;
    return c;
  }
#endif
  do {
    u32 n = alloc.TakeContext();
    // Links already made can stay, because the caller answers 0 with a restart that discards the
    // whole layout.
    if (n == 0) return 0;
    PpmContext* nc = Ctx(n);
    nc->numStats = 1;
    *nc->OneState() = up;
    nc->suffix = c;
    ps[--numPs]->SetSuccessor(n);
    c = n;
  } while (numPs != 0);
  return c;
}

void PpmModel::UpdateModel() {
  PpmState* fs = St(foundState);
  const u32 sym = fs->symbol;
  const u32 f = fs->freq;
  u32 fsucc = fs->Successor();
  PpmContext* mc = Ctx(minContext);

  UpdateSuffix(mc, sym, f);

  if (orderFall == 0) {
    u32 r = CreateSuccessors(true);
    if (r == 0) goto restart;
    St(foundState)->SetSuccessor(r);
    minContext = maxContext = r;
    return;
  }

  {
    alloc.heap[alloc.textEnd++] = u8(sym);
    u32 succ = alloc.textEnd;
    if (alloc.textEnd >= alloc.unitsStart) goto restart;

    if (fsucc != 0) {
      // A value up to the text end is a text position, so the contexts must be built now.
      if (fsucc <= succ) {
        fsucc = CreateSuccessors(false);
        if (fsucc == 0) goto restart;
      }
      // At full order new states point straight at the context, so the text byte just stored is
      // not needed and is taken back.
      if (--orderFall == 0) {
        succ = fsucc;
        if (maxContext != minContext) alloc.textEnd--;
      }
    } else {
      fs->SetSuccessor(succ);
      fsucc = minContext;
    }

    const u32 ns = mc->numStats;
    // Used only if the loop below runs. That takes an escape, after which minContext has several
    // states and summFreq is a real total.
    const u32 s0 = u32(mc->summFreq) - ns - (f - 1);
    for (u32 c = maxContext; c != minContext;) {
      PpmContext* pc = Ctx(c);
      u32 n1 = pc->numStats;
      if (n1 != 1) {
        // An even count fills its units, so another state needs one more; an odd count has a free
        // half.
        if ((n1 & 1) == 0) {
          u32 grown = alloc.GrowBlock(pc->stats, n1 >> 1);
          if (grown == 0) goto restart;
          pc->stats = grown;
        }
        pc->summFreq = u16(pc->summFreq + (2 * n1 < ns) +
                           2 * ((4 * n1 <= ns) & (pc->summFreq <= 8 * n1)));
      } else {
        u32 a = alloc.TakeUnits(1);
        if (a == 0) goto restart;
        PpmState* p = St(a);
        *p = *pc->OneState();
        pc->stats = a;
        // Frequencies up to 29 are doubled; higher ones become 120, which stays below the rescale
        // limit.
        if (p->freq < kMaxFreq / 4 - 1)
          p->freq = u8(p->freq * 2);
        else
          p->freq = u8(kMaxFreq - 4);
        pc->summFreq = u16(p->freq + initEsc + (ns > 3));
      }
      // The new state's frequency reflects the symbol's share in minContext. With f 5, summFreq 10
      // and s0 20, cf is 160 and sf is 30: cf is under 180 but at least 120, so nf is 3 and
      // summFreq becomes 13.
      u32 cf = 2 * f * (pc->summFreq + 6u);
      u32 sf = s0 + pc->summFreq;
      u32 nf;
      if (cf < 6 * sf) {
        nf = 1 + (cf > sf) + (cf >= 4 * sf);
        pc->summFreq = u16(pc->summFreq + 3);
      } else {
        nf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
        pc->summFreq = u16(pc->summFreq + nf);
      }
      PpmState* ns1 = St(pc->stats) + n1;
      ns1->symbol = u8(sym);
      ns1->freq = u8(nf);
      ns1->SetSuccessor(succ);
      pc->numStats = u16(n1 + 1);
      c = pc->suffix;
    }
    maxContext = minContext = fsucc;
    return;
  }

// Jumping here midway is harmless to consistency, since RestartModel rebuilds the layout and
// resets both context references.
restart:
  RestartModel();
  restartCount++;
}
