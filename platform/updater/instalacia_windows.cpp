// Windows installer: not built on Linux (platform/updater/CMakeLists.txt compiles it only
// for WIN32), and not written yet.
//
// What belongs here, behind install_package() of instalacia.hpp:
//   - write the package (the installer) to a fresh file in the user's temporary folder;
//   - start it in passive mode (progress shown, no questions, no clicks), with no
//     arguments of the application's own;
//   - end the running process so that the installer can replace its files; the installer
//     starts the new version.
//   - check_install_target(), this_program(), program_file() and clean_up_install() of
//     instalacia.hpp and updater.hpp: what "can this program be replaced" and "the running
//     program" mean for an installer (a per-user or a machine-wide installation).
