// Where the running program is: the folder its binary was started from, as /proc/self/exe names
// it. The helper programs and the installed help files are found from there.
#ifndef VELLORAN_BASE_PROGRAM_FOLDER_H_
#define VELLORAN_BASE_PROGRAM_FOLDER_H_

#include <string>

namespace velloran {

// The folder of the running binary, without a trailing '/'; "" when it cannot be read.
std::string ProgramFolder();

}  // namespace velloran

#endif  // VELLORAN_BASE_PROGRAM_FOLDER_H_
