/*
 * Computes wave operations while compiling by passing the operands' values to the waveform
 * generator under a function name. A wave that is a placeholder of a function parameter is
 * returned as it is, since it has no samples to work on yet. Generator exceptions become compile
 * errors with an empty result, which later operations recognise as failed and do not report again.
 */
#include "Compiler/Compiler.hpp"

#include "Compiler/OperandValues.hpp"
#include "Waveform/WaveformGenerator.hpp"
#include "Waveform/WaveformGeneratorException.hpp"

namespace vextro {

namespace {

Compiler::Result generateWave(Compiler& compiler, const std::string& function,
                              const WaveformGenerator::Arguments& arguments) {
  try {
    return compiler.waveformGenerator->evaluate(function, arguments);
  } catch (const WaveformGeneratorException& error) {
    compiler.reportError(error.what());
  } catch (const WaveformGeneratorValueException& error) {
    compiler.reportError(error.what());
  }
  return std::make_shared<EvalResults>();
}

} // namespace

Compiler::Result Compiler::scaleWave(const Result& factor, const Result& wave) {
  if (isPlaceholder(wave)) {
    return wave;
  }
  if (!singleValue(factor) || !singleValue(wave)) {
    // An operand that failed has been reported already.
    return std::make_shared<EvalResults>();
  }
  // The generator takes the wave first and the factor second, the reverse of this method's
  // parameters.
  return generateWave(*this, "scale", {wave->getValue(), factor->getValue()});
}

Compiler::Result Compiler::scaleWaveBy(int32_t factor, const Result& wave) {
  auto constant = std::make_shared<EvalResults>();
  // The factor is wrapped as a const result so that scaleWave can treat it like an evaluated
  // operand; evalNegate passes -1.
  constant->setValue(VAR_TYPE_CONST, VALUE_KIND_NONE, Value(static_cast<double>(factor)));
  return scaleWave(constant, wave);
}

Compiler::Result Compiler::waveOperation(const std::string& function, const Result& first,
                                         const Result& second) {
  // Placeholders are tested before failed operands, and the first one found stands for the whole
  // operation.
  if (isPlaceholder(first)) {
    return first;
  }
  if (isPlaceholder(second)) {
    return second;
  }
  if (!singleValue(first) || !singleValue(second)) {
    return std::make_shared<EvalResults>();
  }
  return generateWave(*this, function, {first->getValue(), second->getValue()});
}

Compiler::Result Compiler::rectWave(int32_t length, double amplitude) {
  return generateWave(*this, "rect", {Value(length), Value(amplitude)});
}

} // namespace vextro
