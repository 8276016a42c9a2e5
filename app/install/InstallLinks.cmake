# Run by `cmake --install`: the command on the PATH and the desktop entry, both
# pointing at the executable in the program folder <prefix>/share/vellichorum.
# CMAKE_INSTALL_PREFIX is the prefix of this install (--prefix wins over the
# configured one); DESTDIR, when set, only stages the files.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(stage "$ENV{DESTDIR}${prefix}")
file(MAKE_DIRECTORY "${stage}/bin")
file(CREATE_LINK "../share/vellichorum/vellichorum" "${stage}/bin/vellichorum" SYMBOLIC)
message(STATUS "Installing: ${stage}/bin/vellichorum -> ../share/vellichorum/vellichorum")

# Exec takes the program's full path, quoted (the prefix may hold spaces). A
# prefix with a character the desktop entry would need escaped twice is refused
# rather than written into a command line that runs something else.
set(program "${prefix}/share/vellichorum/vellichorum")
if(program MATCHES "[\"`$\\\n]")
  message(FATAL_ERROR "The install prefix may not hold \", `, $, a backslash or a line break: ${prefix}")
endif()
string(REPLACE "%" "%%" program "${program}")
file(MAKE_DIRECTORY "${stage}/share/applications")
file(WRITE "${stage}/share/applications/vellichorum.desktop"
"[Desktop Entry]
Type=Application
Name=Vellichorum
Comment=Contact manager with telephony, e-mail and fax
Exec=\"${program}\" %f
Icon=vellichorum
MimeType=application/x-vellichorum-phonebook;
Terminal=false
Categories=Office;ContactManagement;
")
message(STATUS "Installing: ${stage}/share/applications/vellichorum.desktop")
# Both go into install_manifest.txt with the files installed the ordinary way.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${stage}/bin/vellichorum" "${stage}/share/applications/vellichorum.desktop")
