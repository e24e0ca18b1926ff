#include "cards/dos_files.h"

// Placeholder until the file layer lands.
namespace velloran::cards::dos {
void RemoveStaleTemporaries(std::string_view) {}
}  // namespace velloran::cards::dos
