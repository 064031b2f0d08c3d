/*
 * Forwards each call to an AWGAssemblerImpl that the object holds. One of the assemble calls fills
 * the program and the errors, and the remaining calls read that result. The entry offset is
 * separate: it survives a new assembly and matters only to writeElf.
 */
#include "Assembler/AWGAssembler.hpp"

#include "Assembler/AWGAssemblerImpl.hpp"

namespace vextro {

AWGAssembler::AWGAssembler(const DeviceConstants& deviceConstants)
    : m_impl(std::make_unique<impl::AWGAssemblerImpl>(deviceConstants)) {}

AWGAssembler::~AWGAssembler() = default;

void AWGAssembler::assemble(const std::vector<Assembler>& instructions) {
  m_impl->assemble(instructions);
}
void AWGAssembler::assembleText(const std::string& text) {
  m_impl->assembleText(text);
}
void AWGAssembler::assembleFile(const std::string& path) {
  m_impl->assembleFile(path);
}
// The reference shows the live program, which the next assembly or writeElf empties.
const std::vector<uint32_t>& AWGAssembler::getProgram() const {
  return m_impl->program;
}
std::string AWGAssembler::getErrors() const {
  return m_impl->getErrors();
}
void AWGAssembler::printListing(int addressOffset, std::ostream& out) const {
  m_impl->printListing(addressOffset, out);
}
void AWGAssembler::setEntryOffset(int entryOffset) {
  m_impl->entryOffset = entryOffset;
}
void AWGAssembler::writeElf(const std::string& path) {
  m_impl->writeElf(path);
}

} // namespace vextro
