/*
 * Turns filter records into programs that are ready to run on blocks of the window. AddFilter
 * loads the body into the bit reader, and ParseRecord takes the fields in stream order: it creates
 * or reuses a definition, then queues a pending entry with its own registers and data. Later
 * RunFilter runs such an entry and RemovePending frees it. filterDefs and lastFilterLengths are
 * indexed by the same filter number and must grow together.
 */
#include "unpack/filter_records.h"

#include <new>

#include "platform/text.h"
#include "unpack/lz_tables.h"

namespace {

// Null when memory runs out.
FilterEntry* NewEntry() {
  void* p = MemAlloc(sizeof(FilterEntry));
  if (p == nullptr) return nullptr;
  return new (p) FilterEntry();
}

void FreeEntry(FilterEntry* e) {
  if (e == nullptr) return;
  e->~FilterEntry();
  MemFree(e);
}

// Record flags (first byte; bits 0-2 are the body length code).
constexpr u32 kRecordGlobalData = 0x08;
constexpr u32 kRecordRegisters = 0x10;
constexpr u32 kRecordBlockLength = 0x20;
constexpr u32 kRecordStartBonus = 0x40;
constexpr u32 kRecordNumber = 0x80;

constexpr u32 kStartBonus = 258;
constexpr u32 kMaxCodeSize = 0x10000;
constexpr u32 kMaxGlobalDataSize = 0x10000;

}  // namespace

FilterRecords::FilterRecords() : lastFilterNumber(0), memoryFailed(false), firstGap(kNoGap) {}

FilterRecords::~FilterRecords() { ResetFilters(); }

void FilterRecords::ResetFilters() {
  // The lists hold bare pointers, so the entries are freed before the lists are cut. FreeEntry
  // accepts the null of an empty slot.
  for (u32 i = 0; i < pendingFilters.size; i++) FreeEntry(pendingFilters[i]);
  for (u32 i = 0; i < filterDefs.size; i++) FreeEntry(filterDefs[i]);
  pendingFilters.Truncate(0);
  firstGap = kNoGap;
  filterDefs.Truncate(0);
  lastFilterLengths.Truncate(0);
  lastFilterNumber = 0;
}

void FilterRecords::RemovePending(u32 i) {
  FreeEntry(pendingFilters[i]);
  // The slot stays in the list, so the indexes of the other pending filters remain valid until the
  // next append.
  pendingFilters[i] = nullptr;
  if (i < firstGap) firstGap = i;
}

// The list keeps the order of the records: the slots after the first gap move
// down over the gaps, and the new filter follows the last one. Only an append
// after filters were run moves anything, so records whose blocks are never
// reached cost the same however many are pending.
bool FilterRecords::AppendPending(FilterEntry* pending, u32& slot) {
  Buffer<FilterEntry*>& list = pendingFilters;
  if (firstGap != kNoGap) {
    // With A, null, B, null and firstGap 1, B moves to slot 1 and the list is cut to two entries.
    u32 to = firstGap;
    for (u32 i = firstGap; i < list.size; i++)
      if (list[i] != nullptr) list[to++] = list[i];
    list.Truncate(to);
    firstGap = kNoGap;
  }
  if (!list.Push(pending)) return false;
  slot = list.size - 1;
  return true;
}

bool FilterRecords::AddFilter(u32 first, const u8* body, u32 size, u32 writePos, u32 flushedPos) {
  if (!vm.AllocMemory()) return false;
  if (!reader.AllocateBuffer()) {
    memoryFailed = true;
    return false;
  }
  u32 kept = size < kMaxBodyParsed ? size : kMaxBodyParsed;
  reader.LoadBytes(body, i32(kept));
  u32 slot = ~0u;
  if (ParseRecord(first, kept, writePos, flushedPos, slot)) return true;
  // A rejected record is never run.
  if (slot != ~0u) RemovePending(slot);
  return false;
}

bool FilterRecords::ParseRecord(u32 first, u32 kept, u32 writePos, u32 flushedPos, u32& slot) {
  // Fields that run past the kept body bytes make the record damaged; byte
  // strings are checked before they are read, so reads stay in the buffer.
  const u32 keptBits = 8 * kept;
  auto bitsUsed = [&]() { return u32(reader.bytePos) * 8 + u32(reader.bitPos); };
  // The first test also keeps the unsigned subtraction from wrapping. With 3 bytes kept and 10
  // bits used, 14 bits remain, so one whole byte fits.
  auto fits = [&](u32 bytes) { return bitsUsed() <= keptBits && bytes <= (keptBits - bitsUsed()) / 8; };
  auto noMemory = [&]() {
    memoryFailed = true;
    return false;
  };

  u32 number = lastFilterNumber;
  if (first & kRecordNumber) {
    u32 k = reader.ReadEncodedNumber();
    if (!fits(0)) return false;
    // Stored numbers are one higher than the filter number; 0 discards all filters and starts
    // again with number 0.
    if (k == 0) {
      ResetFilters();
      number = 0;
    } else {
      number = k - 1;
    }
  }
  // A number equal to the count defines the next filter; a higher one would leave a hole in the
  // list.
  if (number > filterDefs.size || number > lastFilterLengths.size) return false;
  lastFilterNumber = number;
  const bool isNew = number == filterDefs.size;

  FilterEntry* def;
  if (isNew) {
    if (!lastFilterLengths.Push(0)) return noMemory();
    def = NewEntry();
    if (def == nullptr || !filterDefs.Push(def)) {
      FreeEntry(def);
      // Takes back the length pushed above, so that both lists keep the same size.
      lastFilterLengths.Truncate(lastFilterLengths.size - 1);
      return noMemory();
    }
  } else {
    def = filterDefs[number];
    def->useCount++;
  }

  // The new filter follows the others, in record order.
  FilterEntry* pending = NewEntry();
  if (pending == nullptr) return noMemory();
  if (!AppendPending(pending, slot)) {
    FreeEntry(pending);
    return noMemory();
  }
  pending->useCount = def->useCount;

  u32 start = reader.ReadEncodedNumber();
  if (first & kRecordStartBonus) start += kStartBonus;
  pending->rangeStart = (start + writePos) & kWindowMask;
  // Without a length field the block is as long as this filter's previous one.
  pending->rangeLength = (first & kRecordBlockLength) ? reader.ReadEncodedNumber() : lastFilterLengths[number];
  lastFilterLengths[number] = pending->rangeLength;
  // The masked difference is the distance from the write position forward to the undelivered data.
  // With flushedPos 500 and writePos 100 it is 400, so a start of 400 or more sets the flag. Equal
  // positions mean that nothing is undelivered.
  pending->afterWrap = flushedPos != writePos && ((flushedPos - writePos) & kWindowMask) <= start;

  u32* regs = pending->program.initRegs;
  for (int i = 0; i < 7; i++) regs[i] = 0;
  regs[3] = kVmGlobalAddress;
  regs[4] = pending->rangeLength;
  regs[5] = pending->useCount;
  if (first & kRecordRegisters) {
    // The lowest mask bit stands for register 0. Registers whose bit is clear keep the defaults
    // set above.
    u32 mask = reader.ReadBits(7);
    for (int i = 0; i < 7; i++) {
      if (mask & (1u << i)) regs[i] = reader.ReadEncodedNumber();
    }
  }
  if (!fits(0)) return false;

  if (isNew) {
    u32 size = reader.ReadEncodedNumber();
    // The size is checked before memory is requested, so a damaged number cannot cause a huge
    // allocation.
    if (size == 0 || size >= kMaxCodeSize || !fits(size)) return false;
    if (!code.SetSize(size)) return noMemory();
    for (u32 i = 0; i < size; i++) code[i] = u8(reader.ReadBits(8));
    vm.ParseProgram(code.data, size, def->program);
  }
  // The instructions still belong to the definition, which must outlive this entry; ResetFilters
  // therefore drops both lists together.
  pending->program.sharedInstructions = def->program.instructions.data;
  pending->program.instrCount = def->program.instrCount;
  u32 staticSize = def->program.constBytes.size;
  if (staticSize > 0 && staticSize < kVmGlobalSize && !pending->program.constBytes.Assign(def->program.constBytes))
    return noMemory();

  ByteBuffer& global = pending->program.globalBytes;
  if (!global.SetSize(kVmFixedGlobalSize)) return noMemory();
  MemFill(global.data, 0, kVmFixedGlobalSize);
  // The program finds its start registers in the first 28 bytes of its global data, as well as in
  // the registers themselves.
  for (int i = 0; i < 7; i++) PutLe32(global.data + 4 * i, regs[i]);
  PutLe32(global.data + kVmGlobalBlockLength, pending->rangeLength);
  PutLe32(global.data + kVmGlobalExecCount, pending->useCount);
  if (first & kRecordGlobalData) {
    u32 size = reader.ReadEncodedNumber();
    if (size >= kMaxGlobalDataSize || !fits(size)) return false;
    if (!global.SetSize(kVmFixedGlobalSize + size)) return noMemory();
    for (u32 i = 0; i < size; i++) global[kVmFixedGlobalSize + i] = u8(reader.ReadBits(8));
  }
  return true;
}

void FilterRecords::RunFilter(VmProgram& program, u64 producedSize) {
  // Register 6 takes the low half of the position here, replacing whatever the record gave it.
  // globalBytes must still hold the fixed area made by ParseRecord, since a run can leave it
  // empty.
  program.initRegs[6] = u32(producedSize);
  PutLe32(program.globalBytes.data + kVmGlobalWrittenLow, u32(producedSize));
  PutLe32(program.globalBytes.data + kVmGlobalWrittenHigh, u32(producedSize >> 32));
  vm.RunProgram(program);
}
