/*
 * Evaluates an element access such as w[3] on a wave with a constant index. The result carries two
 * views of the element: its sample as a number for reading, and a nested reference to waveform and
 * index for an assignment to write through. Failed checks report an error and give back a result
 * without values.
 */
#include "Compiler/Compiler.hpp"

#include "Compiler/OperandValues.hpp"
#include "Messages/ErrorMessages.hpp"
#include "Waveform/Wavetable.hpp"

namespace vextro {

Compiler::Result Compiler::evalArrayElement(const Expression::Ptr_t& node, const Scope& scope) {
  auto result = std::make_shared<EvalResults>();
  if (node->children.size() != 2) {
    return result;
  }
  const Result waveOperand = evaluate(node->children[0], scope);
  const Result indexOperand = evaluate(node->children[1], scope);
  const EvalResultValue* wave = singleValue(waveOperand);
  const EvalResultValue* index = singleValue(indexOperand);
  if (!wave || wave->varType != VAR_TYPE_WAVE) {
    reportError(ErrorMessages::text(13));
    return result;
  }
  // The sample is read during compilation, so an index known only at run time is refused.
  if (!isConstant(index)) {
    reportError(ErrorMessages::text(14));
    return result;
  }
  const std::string waveName = wave->value.toString();
  const auto waveform = wavetable->getWaveform(waveName);
  if (!waveform) {
    reportError(ErrorMessages::format(194, waveName));
    return result;
  }
  // Negative and NaN indices fail the range test too, instead of the
  // conversion to an unsigned number.
  const double position = index->value.toDouble();
  if (!(position >= 0 && position < static_cast<double>(waveform->samples.size()))) {
    reportError(ErrorMessages::text(15));
    return result;
  }
  // Converted only after the range test: with 4 samples, indices 0 to 3 get here and 4 does not.
  const uint32_t element = index->value.toUint();
  auto reference = std::make_shared<EvalResults>();
  // The VECT kind marks this wave value as one element; evalAssign tests it to tell w[3] = x from
  // w = x. The value is the index, not a name.
  reference->addValue(VAR_TYPE_WAVE, VALUE_KIND_VECT, Value(element));
  reference->waveform = waveform;
  result->nested = reference;
  result->addValue(VAR_TYPE_CVAR, VALUE_KIND_NONE, Value(waveform->samples[element]));
  return result;
}

} // namespace vextro
