# Install step: writes the desktop entry with its Exec line naming the
# launcher under the prefix being installed to (which `cmake --install
# --prefix` can change after configuring, so it is filled in here).
#   include()d by the install script with SOURCE (the entry in ui/icons),
#   ENTRY_NAME (the installed file's name) and LAUNCHER_NAME set.
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(READ "${SOURCE}" entry)
string(REGEX REPLACE "\nExec=[^\n]*" "\nExec=\"${CMAKE_INSTALL_PREFIX}/bin/${LAUNCHER_NAME}\"" entry "${entry}")
set(target "${prefix}/share/applications/${ENTRY_NAME}")
message(STATUS "Installing: ${target}")
file(WRITE "${target}" "${entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
