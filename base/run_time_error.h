// Numbered run-time errors. A failing screen or file operation throws RunTimeError with the
// number the user is shown ("ERROR #62 encountered. Aborting command."). In the card creator two
// places report it: the main menu loop, which abandons the command, and the card form's save,
// which names the file and gives the form back; the print and card-set programs put its words
// (ErrorText) in their own messages. The trap counts as in force from the start of the first
// command (C, L or V) on, before its first file operation; an error met before that ends the
// program instead of being reported on the screen.
#ifndef VELLORAN_BASE_RUN_TIME_ERROR_H_
#define VELLORAN_BASE_RUN_TIME_ERROR_H_

#include <string>

namespace velloran {

struct RunTimeError {
  int number;
  // Why, where the number alone would not say it (a few words for the line under a report); may
  // be null.
  const char* why = nullptr;
};

// The numbers the program can raise.
inline constexpr int kIllegalFunctionCall = 5;  // screen position, colour or scan line out of range
inline constexpr int kOverflow = 6;             // a 16-bit count would pass 32,767
inline constexpr int kSubscriptOutOfRange = 9;  // a card table of no entries
inline constexpr int kBadFileNameEmpty = 52;    // an empty file name
inline constexpr int kFileNotFound = 53;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kFileLocked = 70;  // locked by another program (a busy lock, not EACCES)
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;

// What a numbered error means, in a few words, for the messages of the command-line programs
// ("not found", "the disk is full", ...); "error N" for a number without words of its own.
std::string ErrorText(int number);

// Each command of the menu puts the trap in force as its first step (CreateCard, ListCards,
// ViewCard); it stays in force until the program ends.
void PutErrorTrapInForce();
bool ErrorTrapInForce();
// Tests put it out of force through ResetProcessStateForTesting (testing/), never directly.
void ResetErrorTrapForTesting();

}  // namespace velloran

#endif  // VELLORAN_BASE_RUN_TIME_ERROR_H_
