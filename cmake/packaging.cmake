# The Debian package (cpack -G DEB in the build folder): the four programs,
# the desktop entries, icons and file types, and the documentation, below
# /usr. Dependencies on shared libraries come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR tessaro)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Datensicherung in einen versionierten Speicher, mit Wiederherstellung")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Datensicherung in einen versionierten Speicher, mit Wiederherstellung\n\
tessaro sichert die Ordner und Dateien eines Sicherungssets nach Zeitplan\n\
in einen versionierten, komprimierten und auf Wunsch verschluesselten\n\
Speicher, kann ihn per FTPS spiegeln und das Protokoll mailen.\n\
tessarorest holt Dateien und Ordner in einer gewaehlten Version zurueck;\n\
tessarocli tut beides ohne Fenster, tessaroplan plant ein Set als\n\
systemd-Timer des Benutzers.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "tessaro <tessaro@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# German button texts of Qt's boxes; xdg-open for "open with the shell".
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
