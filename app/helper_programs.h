// The subcommands that are programs of their own: `velloran print ...` runs velloran-print, so the
// interactive binary never loads the drawing libraries, and `velloran list|export|import|tidy ...`
// runs velloran-cards. Each is started in place of the current process by its full path (no PATH
// search, no shell).
#ifndef VELLORAN_APP_HELPER_PROGRAMS_H_
#define VELLORAN_APP_HELPER_PROGRAMS_H_

namespace velloran::app {

// Runs program from the folder of this binary, else from the helper folder of the tree this binary
// is installed in (../libexec/velloran), else from the installed helper folder, with argv[first]
// on as its arguments. Returns only if none can be started, with the exit status to end with (1)
// after a line on stderr that starts with who ("velloran print: " + missing when none exists).
int ExecHelper(const char* program, const char* who, const char* missing, int first, int argc,
               char** argv);

// velloran-print with argv[2] on ("printing is not installed").
int ExecPrint(int argc, char** argv);

// velloran-print for a gallery: its marker argument, then argv[2] on ("the gallery is not
// installed").
int ExecGallery(int argc, char** argv);

// velloran-cards with argv[1] on, the subcommand's name first.
int ExecCards(int argc, char** argv);

}  // namespace velloran::app

#endif  // VELLORAN_APP_HELPER_PROGRAMS_H_
