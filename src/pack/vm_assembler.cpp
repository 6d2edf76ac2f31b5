#include "pack/vm_assembler.h"

#include <ctype.h>
#include <stdlib.h>

#include "crypto/crc32.h"
#include "unpack/filter_vm.h"

// ---- Bits and numbers -----------------------------------------------------------

void VmBitWriter::Put(u32 value, int bits) {
  for (int i = bits - 1; i >= 0; i--) {
    if (bitLength % 8 == 0) bytes.push_back(0);
    if ((value >> i) & 1) bytes.back() |= u8(0x80 >> (bitLength % 8));
    bitLength++;
  }
}

void VmBitWriter::PutNumber(u32 v) {
  if (v < 16) {
    Put(0, 2);
    Put(v, 4);
  } else if (v < 256) {
    Put(1, 2);
    Put(v, 8);
  } else if (v >= 0xFFFFFF00u) {
    Put(1, 2);
    Put(0, 4);
    Put(v & 0xFF, 8);
  } else if (v <= 0xFFFF) {
    Put(2, 2);
    Put(v, 16);
  } else {
    Put(3, 2);
    Put(v, 32);
  }
}

int EncodedNumberBits(u32 v) {
  if (v < 16) return 6;
  if (v < 256) return 10;
  if (v >= 0xFFFFFF00u) return 14;
  if (v <= 0xFFFF) return 18;
  return 34;
}

VmAsmOperand VmAsmOperand::Reg(u32 r) { return {kRegister, r, 0}; }
VmAsmOperand VmAsmOperand::Imm(u32 v) { return {kImmediate, 0, v}; }
VmAsmOperand VmAsmOperand::Mem(u32 r) { return {kMemory, r, 0}; }
VmAsmOperand VmAsmOperand::Mem(u32 r, u32 offset) { return {kMemoryOffset, r, offset}; }
VmAsmOperand VmAsmOperand::Abs(u32 address) { return {kMemoryAbsolute, 0, address}; }
VmAsmOperand VmAsmOperand::Label(int label) { return {kLabel, 0, u32(label)}; }
VmAsmOperand VmAsmOperand::Index(u32 index) { return {kIndex, 0, index}; }

// ---- Builder --------------------------------------------------------------------

void VmAssembler::Fail(const std::string& message) {
  if (!error.empty()) return;
  error = lineNumber > 0 ? "line " + std::to_string(lineNumber) + ": " + message : message;
}

int VmAssembler::NewLabel() {
  labelIndex.push_back(-1);
  labelNames.push_back(std::string());
  return int(labelIndex.size() - 1);
}

void VmAssembler::Bind(int label) {
  if (label < 0 || size_t(label) >= labelIndex.size()) return Fail("unknown label");
  if (labelIndex[label] >= 0) return Fail("label bound twice: " + labelNames[label]);
  labelIndex[label] = long(items.size());
}

void VmAssembler::EmitItem(u32 opcode, int narrow, VmAsmOperand a, VmAsmOperand b) {
  if (opcode >= kVmEncodableOpcodes) return Fail("opcode cannot be encoded");
  const u8 traits = kOpcodeTraits[opcode];
  if (narrow != 0 && (traits & kVmTraitByteMode) == 0) return Fail("no byte mode for this opcode");
  const int count = traits & kVmTraitOperands;
  const int given = (a.kind != VmAsmOperand::kNone) + (b.kind != VmAsmOperand::kNone);
  if (given != count || (count == 1 && a.kind == VmAsmOperand::kNone))
    return Fail("wrong number of operands");
  const bool isJump = count == 1 && (traits & (kVmTraitJump | kVmTraitCallReturn));
  for (const VmAsmOperand* op : {&a, &b}) {
    if ((op->kind == VmAsmOperand::kLabel || op->kind == VmAsmOperand::kIndex) && !isJump)
      return Fail("a jump target where no jump is");
    if ((op->kind == VmAsmOperand::kRegister || op->kind == VmAsmOperand::kMemory ||
         op->kind == VmAsmOperand::kMemoryOffset) &&
        op->reg > 7)
      return Fail("no such register");
  }
  items.push_back({opcode, narrow, a, b});
}

void VmAssembler::Emit(u32 opcode, bool narrow, VmAsmOperand a, VmAsmOperand b) {
  EmitItem(opcode, narrow ? 1 : 0, a, b);
}

void VmAssembler::EmitFreeMode(u32 opcode, VmAsmOperand a, VmAsmOperand b) { EmitItem(opcode, -1, a, b); }

void VmAssembler::StaticData(const u8* data, size_t size) { staticData.insert(staticData.end(), data, data + size); }

void VmAssembler::PutOperand(VmBitWriter& w, const VmAsmOperand& op, bool narrow, bool isJump,
                             size_t index) {
  switch (op.kind) {
    case VmAsmOperand::kNone:
      break;
    case VmAsmOperand::kRegister:
      w.Put(8 | op.reg, 4);
      break;
    case VmAsmOperand::kImmediate:
      w.Put(0, 2);
      if (narrow && !isJump)
        w.Put(op.value & 0xFF, 8);
      else
        w.PutNumber(op.value);
      break;
    case VmAsmOperand::kMemory:
      w.Put(2, 3);
      w.Put(op.reg, 3);
      break;
    case VmAsmOperand::kMemoryOffset:
      w.Put(6, 4);
      w.Put(op.reg, 3);
      w.PutNumber(op.value);
      break;
    case VmAsmOperand::kMemoryAbsolute:
      w.Put(7, 4);
      w.PutNumber(op.value);
      break;
    case VmAsmOperand::kLabel:
    case VmAsmOperand::kIndex: {
      long target = long(op.value);
      if (op.kind == VmAsmOperand::kLabel) {
        target = labelIndex[op.value];
        if (target < 0) return Fail("label never bound: " + labelNames[op.value]);
      }
      const long delta = target - long(index);
      u32 t;
      if (delta >= 0 && delta <= 7)
        t = u32(delta);
      else if (delta >= -8 && delta < 0)
        t = u32(delta + 16);
      else if (delta >= 8 && delta <= 127)
        t = u32(delta + 8);
      else if (delta >= -128 && delta <= -9)
        t = u32(delta + 264);
      else
        t = u32(target) + 256;
      w.Put(0, 2);
      w.PutNumber(t);
      break;
    }
  }
}

std::vector<u8> VmAssembler::Finish() {
  freeBits.clear();
  offsets.clear();
  codeBits = 0;
  if (!error.empty()) return {};
  VmBitWriter w;
  w.Put(0, 8);  // the checksum byte, set below
  if (staticData.empty()) {
    w.Put(0, 1);
  } else {
    w.Put(1, 1);
    w.PutNumber(u32(staticData.size() - 1));
    for (u8 b : staticData) w.Put(b, 8);
  }
  for (size_t i = 0; i < items.size(); i++) {
    const Item& it = items[i];
    offsets.push_back(w.BitLength());
    if (it.opcode < 8)
      w.Put(it.opcode, 4);
    else
      w.Put(it.opcode + 24, 6);
    const u8 traits = kOpcodeTraits[it.opcode];
    if (traits & kVmTraitByteMode) {
      if (it.narrow < 0) freeBits.push_back(w.BitLength());
      w.Put(it.narrow > 0 ? 1 : 0, 1);
    }
    const bool isJump = (traits & kVmTraitOperands) == 1 && (traits & (kVmTraitJump | kVmTraitCallReturn));
    PutOperand(w, it.a, it.narrow > 0, isJump, i);
    PutOperand(w, it.b, it.narrow > 0, isJump, i);
  }
  if (!error.empty()) return {};
  codeBits = w.BitLength() - 8;
  std::vector<u8> code = w.Bytes();
  u8 x = 0;
  for (size_t i = 1; i < code.size(); i++) x ^= code[i];
  code[0] = x;
  return code;
}

// ---- Text -------------------------------------------------------------------------

namespace {

struct Mnemonic {
  const char* name;
  u32 opcode;
};

const Mnemonic kMnemonics[] = {
    {"mov", kVmMove},        {"cmp", kVmCompare},         {"add", kVmAdd},
    {"sub", kVmSubtract},    {"jz", kVmJumpIfZero},       {"jnz", kVmJumpIfNotZero},
    {"inc", kVmIncrement},   {"dec", kVmDecrement},       {"jmp", kVmJump},
    {"xor", kVmXor},         {"and", kVmAnd},             {"or", kVmOr},
    {"test", kVmTest},       {"js", kVmJumpIfSign},       {"jns", kVmJumpIfNotSign},
    {"jb", kVmJumpIfBelow},  {"jbe", kVmJumpIfBelowOrEqual}, {"ja", kVmJumpIfAbove},
    {"jae", kVmJumpIfAboveOrEqual}, {"push", kVmPush},    {"pop", kVmPop},
    {"call", kVmCall},       {"ret", kVmReturn},          {"not", kVmNot},
    {"shl", kVmShiftLeft},   {"shr", kVmShiftRight},      {"sar", kVmShiftRightArithmetic},
    {"neg", kVmNegate},      {"pusha", kVmPushAll},       {"popa", kVmPopAll},
    {"pushf", kVmPushFlags}, {"popf", kVmPopFlags},       {"movzx", kVmMoveZeroExtend},
    {"movsx", kVmMoveSignExtend}, {"xchg", kVmExchange},  {"mul", kVmMultiply},
    {"div", kVmDivide},      {"adc", kVmAddWithCarry},    {"sbb", kVmSubtractWithBorrow},
    {"nop", kVmNoOperation},
};

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && isspace(u8(s[a]))) a++;
  while (b > a && isspace(u8(s[b - 1]))) b--;
  return s.substr(a, b - a);
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(tolower(u8(c)));
  return s;
}

bool ParseNumber(const std::string& text, u32* value) {
  std::string s = Trim(text);
  if (s.empty()) return false;
  char* end = nullptr;
  long long v = strtoll(s.c_str(), &end, 0);
  if (end == s.c_str() || *end != 0) return false;
  if (v < -0x80000000LL || v > 0xFFFFFFFFLL) return false;
  *value = u32(v);
  return true;
}

bool ParseRegister(const std::string& text, u32* r) {
  std::string s = Lower(Trim(text));
  if (s.size() != 2 || s[0] != 'r' || s[1] < '0' || s[1] > '7') return false;
  *r = u32(s[1] - '0');
  return true;
}

bool IsIdentifier(const std::string& s) {
  if (s.empty() || !(isalpha(u8(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(isalnum(u8(c)) || c == '_' || c == '.')) return false;
  return true;
}

}  // namespace

int VmAssembler::LabelFor(const std::string& name) {
  for (size_t i = 0; i < labelNames.size(); i++)
    if (labelNames[i] == name) return int(i);
  int id = NewLabel();
  labelNames[id] = name;
  return id;
}

bool VmAssembler::Assemble(const std::string& source) {
  size_t start = 0;
  lineNumber = 0;
  while (start <= source.size() && error.empty()) {
    size_t end = source.find('\n', start);
    if (end == std::string::npos) end = source.size();
    std::string line = source.substr(start, end - start);
    start = end + 1;
    lineNumber++;
    size_t semi = line.find(';');
    if (semi != std::string::npos) line.resize(semi);
    line = Trim(line);
    // Labels, possibly followed by an instruction.
    for (;;) {
      size_t colon = line.find(':');
      if (colon == std::string::npos) break;
      std::string name = Trim(line.substr(0, colon));
      if (!IsIdentifier(name)) break;
      Bind(LabelFor(name));
      line = Trim(line.substr(colon + 1));
    }
    if (line.empty()) continue;

    size_t space = line.find_first_of(" \t");
    std::string word = Lower(line.substr(0, space));
    std::string rest = space == std::string::npos ? std::string() : Trim(line.substr(space));
    std::vector<std::string> args;
    if (!rest.empty()) {
      size_t p = 0;
      for (;;) {
        size_t comma = rest.find(',', p);
        args.push_back(Trim(rest.substr(p, comma == std::string::npos ? std::string::npos : comma - p)));
        if (comma == std::string::npos) break;
        p = comma + 1;
      }
    }

    if (word == ".data") {
      for (const std::string& a : args) {
        u32 v;
        if (!ParseNumber(a, &v) || v > 0xFF) {
          Fail("bad data byte: " + a);
          break;
        }
        staticData.push_back(u8(v));
      }
      continue;
    }

    int narrow = 0;
    size_t dot = word.find('.');
    if (dot != std::string::npos) {
      std::string suffix = word.substr(dot);
      word.resize(dot);
      if (suffix == ".b")
        narrow = 1;
      else if (suffix == ".?")
        narrow = -1;
      else {
        Fail("bad suffix: " + suffix);
        break;
      }
    }
    const Mnemonic* m = nullptr;
    for (const Mnemonic& cand : kMnemonics)
      if (word == cand.name) m = &cand;
    if (m == nullptr) {
      Fail("unknown mnemonic: " + word);
      break;
    }
    if (args.size() > 2) {
      Fail("too many operands");
      break;
    }
    VmAsmOperand ops[2];
    for (size_t i = 0; i < args.size() && error.empty(); i++) {
      const std::string& a = args[i];
      u32 r, v;
      if (ParseRegister(a, &r)) {
        ops[i] = VmAsmOperand::Reg(r);
      } else if (!a.empty() && a[0] == '[' && a.back() == ']') {
        std::string in = Trim(a.substr(1, a.size() - 2));
        size_t sign = in.find_first_of("+-", 1);
        if (ParseRegister(in, &r)) {
          ops[i] = VmAsmOperand::Mem(r);
        } else if (sign != std::string::npos && ParseRegister(in.substr(0, sign), &r) &&
                   ParseNumber(in.substr(sign + 1), &v)) {
          ops[i] = VmAsmOperand::Mem(r, in[sign] == '-' ? 0u - v : v);
        } else if (ParseNumber(in, &v)) {
          ops[i] = VmAsmOperand::Abs(v);
        } else {
          Fail("bad memory operand: " + a);
        }
      } else if (!a.empty() && a[0] == '@' && ParseNumber(a.substr(1), &v)) {
        ops[i] = VmAsmOperand::Index(v);
      } else if (ParseNumber(a, &v)) {
        ops[i] = VmAsmOperand::Imm(v);
      } else if (IsIdentifier(a)) {
        ops[i] = VmAsmOperand::Label(LabelFor(a));
      } else {
        Fail("bad operand: " + a);
      }
    }
    if (!error.empty()) break;
    EmitItem(m->opcode, narrow, ops[0], ops[1]);
  }
  lineNumber = 0;
  return error.empty();
}

// ---- Padding to a CRC ----------------------------------------------------------

namespace {

// The 40 affine functions of the message that must come out right: the CRC-32
// (bits 0-31) and the XOR of all bytes (bits 32-39), which is zero exactly when
// the checksum byte holds.
u64 Conditions(const std::vector<u8>& m) {
  u8 x = 0;
  for (u8 b : m) x ^= b;
  return u64(Crc32(m.data(), m.size())) | (u64(x) << 32);
}

void FlipBit(std::vector<u8>& m, size_t pos) { m[pos / 8] ^= u8(0x80 >> (pos % 8)); }

bool Solve(std::vector<u8>& m, const std::vector<size_t>& vars, u64 want) {
  const u64 base = Conditions(m);
  struct Row {
    u64 vec = 0;
    std::vector<bool> combo;
    bool used = false;
  };
  Row basis[40];
  for (size_t j = 0; j < vars.size(); j++) {
    FlipBit(m, vars[j]);
    u64 v = Conditions(m) ^ base;
    FlipBit(m, vars[j]);
    std::vector<bool> c(vars.size(), false);
    c[j] = true;
    for (int bit = 39; bit >= 0 && v != 0; bit--) {
      if (((v >> bit) & 1) == 0) continue;
      if (basis[bit].used) {
        v ^= basis[bit].vec;
        for (size_t k = 0; k < c.size(); k++) c[k] = c[k] != basis[bit].combo[k];
      } else {
        basis[bit].vec = v;
        basis[bit].combo = c;
        basis[bit].used = true;
        break;
      }
    }
  }
  u64 r = want ^ base;
  std::vector<bool> x(vars.size(), false);
  for (int bit = 39; bit >= 0; bit--) {
    if (((r >> bit) & 1) == 0) continue;
    if (!basis[bit].used) return false;
    r ^= basis[bit].vec;
    for (size_t k = 0; k < x.size(); k++) x[k] = x[k] != basis[bit].combo[k];
  }
  for (size_t j = 0; j < vars.size(); j++)
    if (x[j]) FlipBit(m, vars[j]);
  return Conditions(m) == want;
}

}  // namespace

std::vector<u8> PadToCrc(const std::vector<u8>& code, size_t codeBits, const std::vector<size_t>& freeBits,
                         size_t length, u32 crc) {
  const size_t used = 8 + codeBits;
  if (length == 0 || used + 32 > length * 8) return {};
  std::vector<u8> m(length, 0);
  for (size_t i = 1; i < code.size() && i < length; i++) m[i] = code[i];
  // Whatever follows the code bits is free: clear it before solving.
  for (size_t p = used; p < length * 8; p++)
    if (m[p / 8] & (0x80 >> (p % 8))) FlipBit(m, p);
  std::vector<size_t> vars;
  for (size_t p = 0; p < 8; p++) vars.push_back(p);
  for (size_t p : freeBits)
    if (p >= 8 && p < used) vars.push_back(p);
  for (size_t p = used; p < length * 8; p++) vars.push_back(p);
  // The XOR of all bytes is zero exactly when the checksum byte holds.
  if (!Solve(m, vars, u64(crc))) return {};
  return m;
}
