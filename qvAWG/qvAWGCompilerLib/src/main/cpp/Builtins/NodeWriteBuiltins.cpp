/*
 * Compiles setInt and setDouble, which write a value to a device node. Both check their arguments
 * and hand over to writeNode, which finds the node by its path in an address map and turns the
 * value into one or two 32-bit words as the node's type demands. The words are then stored either
 * as a request to the host, completed by a trap, or as a direct register write. The address map is
 * created on first use and kept for later calls.
 */
#include "Builtins/CustomFunctions.hpp"

#include "Builtins/BuiltinAddresses.hpp"
#include "Builtins/BuiltinSupport.hpp"
#include "CodeGen/AsmCommands.hpp"
#include "CodeGen/NodeAddressMap.hpp"
#include "Compiler/AWGCompilerConfig.hpp"
#include "Waveform/WaveformGenerator.hpp"

#include <cmath>
#include <cstring>
#include <regex>

namespace vextro {

namespace {

/// The code of a node-write request by value format, for a value known
/// while compiling and for one in a register (none for frequencies).
struct NodeRequestCodes {
  int32_t constValue;
  int32_t varValue;
};
// Indexed by the node's value type, so the rows must stay in the order of that enumeration. The -1
// is never sent: writeNode refuses a frequency from a register before using the code.
constexpr NodeRequestCodes nodeRequestCodes[] = {{1, 1}, {2, 2}, {3, 12}, {4, 13}, {2, -1}};

constexpr double twoToThe48 = 281474976710656.0;
constexpr double twoToThe63 = 9223372036854775808.0;
constexpr double twoToThe64 = 18446744073709551616.0;
/// A frequency node holds Hz in units of this clock over 2^48.
constexpr double frequencyClock = 1.8e9;

// Must agree with the number of words constWords returns, because a direct write picks its address
// slot by this test but stores as many words as it is given.
bool takesTwoWords(NodeValueType type) {
  return type == eINT64 || type == eDOUBLE || type == eFREQUENCY;
}

/// "/<device index>/<node path>", matched against the whole path.
const std::regex& devicePrefixPattern() {
  // "/12/a/b" splits into "12" and "a/b". A path that ends in a slash does not match and is then
  // looked up whole.
  static const std::regex pattern("/([0-9]+)/([\\w/]+[\\w])");
  return pattern;
}

/// The single-precision bits, as the signed number the load takes.
double floatPattern(double x) {
  // 1.0 becomes 1065353216, the number with the same bits. The bits are copied with memcpy because
  // reading a float through an integer pointer is undefined.
  const float single = static_cast<float>(x);
  int32_t bits = 0;
  std::memcpy(&bits, &single, sizeof bits);
  return bits;
}

/// The low and high 32-bit words, each as the unsigned number the load takes.
std::vector<double> wordsOf(uint64_t bits) {
  // 2^32 + 5 gives 5 and 1. Both words fit a double exactly.
  return {double(static_cast<uint32_t>(bits)), double(static_cast<uint32_t>(bits >> 32))};
}

/// Collects the entries of one node write, all loads into one register.
class NodeWriteEmitter {
public:
  NodeWriteEmitter(AsmCommands& commands, int32_t reg) : commands(commands), reg(reg) {}

  void store(int32_t source, int32_t address) { entries.push_back(commands.suser(source, address)); }
  // Each word is stored before the next load overwrites the shared register. The load itself may
  // consist of several entries.
  void loadAndStore(double word, int32_t address) {
    for (Asm& entry : commands.addi(reg, 0, word)) {
      entries.push_back(std::move(entry));
    }
    store(reg, address);
  }
  /// Word 0 to the first address, a second word to the second.
  void storeWords(const std::vector<double>& words, int32_t lowAddress, int32_t highAddress) {
    loadAndStore(words[0], lowAddress);
    if (words.size() > 1) {
      loadAndStore(words[1], highAddress);
    }
  }

  AsmList entries;

private:
  AsmCommands& commands;
  int32_t reg;
};

} // namespace

// Differs from setDouble only in its checks and messages: how the value is encoded depends on the
// node's type, not on the function called. The third value is fixed at 1.
std::shared_ptr<EvalResults> CustomFunctions::setInt(const Arguments& args,
                                                     std::shared_ptr<Resources> resources) {
  if (args.size() != 2) {
    throw CustomFunctionsException(ErrorMessages::text(163));
  }
  if (args[0].varType != VAR_TYPE_STRING) {
    throw CustomFunctionsException(ErrorMessages::format(164, varTypeToString(args[0].varType)));
  }
  if (!(isVar(args[1]) || isConst(args[1]))) {
    throw CustomFunctionsException(ErrorMessages::format(165, varTypeToString(args[1].varType)));
  }
  const EvalResultValue third(VAR_TYPE_CONST, VALUE_KIND_NONE, Value(1.0), -1);
  return writeNode("setInt", args[0], args[1], third);
}

std::shared_ptr<EvalResults> CustomFunctions::setDouble(const Arguments& args,
                                                        std::shared_ptr<Resources> resources) {
  if (args.size() != 2 && args.size() != 3) {
    throw CustomFunctionsException(ErrorMessages::text(159));
  }
  // Left out, the third argument counts as 1, the same value setInt passes.
  const EvalResultValue third =
      args.size() == 3 ? args[2] : EvalResultValue(VAR_TYPE_CONST, VALUE_KIND_NONE, Value(1.0), -1);
  if (args[0].varType != VAR_TYPE_STRING) {
    throw CustomFunctionsException(ErrorMessages::format(160, varTypeToString(args[0].varType)));
  }
  if (!(isVar(args[1]) || isConst(args[1]))) {
    throw CustomFunctionsException(ErrorMessages::format(161, varTypeToString(args[1].varType)));
  }
  if (!isConst(third)) {
    throw CustomFunctionsException(ErrorMessages::format(162, varTypeToString(third.varType)));
  }
  return writeNode("setDouble", args[0], args[1], third);
}

// Takes a copy that replaces any earlier map; writeNode then does not build one from the device
// type.
void CustomFunctions::useNodeAddressMap(const NodeAddressMap& map) {
  nodeAddressMap = std::make_unique<NodeAddressMap>(map);
}

// The path decides both which node is meant and whether this core writes it. A core that is not
// addressed still looks the node up, so an unknown path is reported on every core, but it emits no
// stores for it.
std::shared_ptr<EvalResults> CustomFunctions::writeNode(const std::string& function,
                                                        const EvalResultValue& path,
                                                        const EvalResultValue& value,
                                                        const EvalResultValue& third) {
  const std::string pathText = path.value.toString();
  if (!nodeAddressMap) {
    if (config->deviceType == DEVICE_TYPE_TALUMBO) {
      nodeAddressMap = std::make_unique<NodeAddressMap>(NodeAddressMap::fillTalumbo());
    } else if (config->deviceType == DEVICE_TYPE_VOSKET) {
      nodeAddressMap = std::make_unique<NodeAddressMap>(NodeAddressMap::fillVosket());
    } else {
      throw CustomFunctionsException(ErrorMessages::format(181, static_cast<int32_t>(config->deviceType)));
    }
  }
  auto result = emptyResult();
  // The path is not known yet, so nothing can be looked up. An unsupported device type has already
  // been reported by now.
  if (isArgKind(path)) {
    return result;
  }

  // A path without a device index is written by whichever core is being compiled. With one, only
  // the core of that index writes: "/1/a/b" on core 0 checks that "a/b" exists and stores nothing.
  std::string nodePath = pathText;
  bool thisDeviceWrites = true;
  std::smatch match;
  if (std::regex_match(pathText, match, devicePrefixPattern())) {
    nodePath = match[2];
    thisDeviceWrites = std::stoul(match[1]) == config->coreIndex;
  }
  const NodeAddress* node = nodeAddressMap->find(nodePath);
  if (!node) {
    throw CustomFunctionsValueException(ErrorMessages::format(109, nodePath), 0);
  }

  AsmList entries;
  if (thisDeviceWrites) {
    const auto warnLost = [this, &pathText](const char* kind) {
      warn(ErrorMessages::format(107, pathText, kind));
    };
    // Only warns; the number is still written, so 2.5 for an integer node draws message 107 and
    // compilation goes on.
    const auto checkInteger = [&warnLost](const Value& number) {
      if (number.toDouble() != number.toInt()) {
        warnLost("integer");
      }
    };
    // A 64-bit word from a double: truncated toward zero, values from 2^63
    // below 2^64 read as unsigned where allowed; anything the word cannot
    // hold is refused before the conversion.
    const auto word64 = [&function](double x, double limit) {
      // Written as a negated comparison so that NaN is refused too.
      if (!(x < limit) || x < -twoToThe63) {
        throw CustomFunctionsValueException(ErrorMessages::format(79, WaveformGenerator::label(2, "value"),
                                                                  function,
                                                                  x < -twoToThe63 ? "negative" : "positive"),
                                            1);
      }
      // Negative numbers have to pass through the signed type, since converting a negative double
      // straight to an unsigned one is undefined. -1 becomes a word with all bits set.
      return x < twoToThe63 ? static_cast<uint64_t>(static_cast<int64_t>(x)) : static_cast<uint64_t>(x);
    };
    // The words of a value known while compiling, checked as its format needs.
    const auto constWords = [&](NodeValueType type) -> std::vector<double> {
      const double x = value.value.toDouble();
      switch (type) {
      case eINT32:
        checkInteger(value.value);
        return {x};
      case eINT64: {
        const uint64_t bits = word64(x, twoToThe63);
        // Compares against the truncated number, so a lost fraction is noticed: 2.5 is written as
        // 2 with a warning.
        if (x != double(static_cast<int64_t>(bits))) {
          warnLost("long");
        }
        return wordsOf(bits);
      }
      case eFLOAT:
        return {floatPattern(x)};
      case eDOUBLE: {
        uint64_t bits = 0;
        std::memcpy(&bits, &x, sizeof bits);
        return wordsOf(bits);
      }
      default:
        // The remaining type is a frequency. 450 MHz is a quarter of the clock and gives 2^46,
        // stored as low word 0 and high word 16384.
        return wordsOf(word64(x * twoToThe48 / frequencyClock, twoToThe64));
      }
    };

    NodeWriteEmitter emit(*asmCommands, Resources::nextRegister());
    const NodeValueType type = node->type;
    if (!node->direct) {
      const NodeRequestCodes codes = nodeRequestCodes[type];
      if (isVar(value) && type == eFREQUENCY) {
        throw CustomFunctionsException(ErrorMessages::format(106, pathText));
      }
      // The code, node address, value and third argument may be stored in any order among
      // themselves, but the trap has to come last because it hands them over.
      emit.loadAndStore(isVar(value) ? codes.varValue : codes.constValue, userAddress::requestCode);
      emit.loadAndStore(node->address, userAddress::requestAddress);
      if (isVar(value)) {
        emit.store(value.reg, userAddress::requestLow);
        // A register supplies one word only, so the upper word of a 64-bit integer is stored from
        // register 0.
        if (type == eINT64) {
          emit.store(0, userAddress::requestHigh);
        }
      } else {
        emit.storeWords(constWords(type), userAddress::requestLow, userAddress::requestHigh);
      }
      // Frequencies carry no third value. For the others it goes out as single-precision bits,
      // after a warning if it is not whole.
      if (type != eFREQUENCY) {
        checkInteger(third.value);
        emit.loadAndStore(floatPattern(third.value.toDouble()), userAddress::requestThird);
      }
      emit.entries.push_back(asmCommands->trap());
    } else {
      // A direct write has no request code to tell how a register value is to be read, so only
      // integer nodes accept a variable here.
      if (isVar(value)) {
        if (type == eFLOAT || type == eDOUBLE) {
          throw CustomFunctionsException(ErrorMessages::format(106, pathText));
        }
        if (type == eFREQUENCY) {
          throw CustomFunctionsException(ErrorMessages::format(108, pathText));
        }
        emit.store(value.reg, userAddress::directLow);
        if (type == eINT64) {
          emit.store(0, userAddress::directHigh);
        }
      } else {
        emit.storeWords(constWords(type), userAddress::directLow, userAddress::directHigh);
      }
      // The address slot depends on the width: 24 for two words, 22 for one. It is stored after
      // the value words.
      emit.loadAndStore(node->directAddress,
                        takesTwoWords(type) ? userAddress::directAddress64 : userAddress::directAddress32);
    }
    entries = std::move(emit.entries);
    // Recorded only on the core that writes; on the others the -1 set at the start of the call
    // remains.
    lastNodeAddress = static_cast<int32_t>(node->address);
    lastNodeWordCount = takesTwoWords(type) ? 2 : 1;
  }

  // With several cores these entries are added on every one of them, including those that store
  // nothing. The last argument tells core 0 from the rest.
  if (config->coreCount > 1) {
    const int32_t p = Resources::nextRegister();
    const int32_t q = Resources::nextRegister();
    for (Asm& entry : asmCommands->nodeAccess(q, p, config->coreIndex == 0)) {
      entries.push_back(std::move(entry));
    }
  }
  append(*result, std::move(entries));
  return result;
}

} // namespace vextro
