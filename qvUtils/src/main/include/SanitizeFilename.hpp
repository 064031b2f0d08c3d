#pragma once

#include <string>

namespace vextro {

/// Makes a user-given name safe as one file name inside its folder, in
/// place: removes "../", "/", "..\" and "\" until none is left, and turns
/// NUL characters into "_". A result of "", "." or ".." becomes "_", so the
/// name never points at the folder itself or its parent.
void sanitizeFilename(std::string& name);

} // namespace vextro
