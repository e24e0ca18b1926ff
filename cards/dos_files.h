// The file layer in one include: DOS names (dos_names.h) and text files (text_file.h). Every card
// file and index operation of the program goes through it. The layer's system calls sit behind one
// table (syscalls.h), which only the layer and its tests use.
#ifndef VELLORAN_CARDS_DOS_FILES_H_
#define VELLORAN_CARDS_DOS_FILES_H_

#include "cards/dos_names.h"
#include "cards/text_file.h"

#endif  // VELLORAN_CARDS_DOS_FILES_H_
