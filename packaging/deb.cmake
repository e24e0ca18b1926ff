# The Debian package (make deb, in the release preset): CPack's DEB generator over the install
# rules, plus the two files every Debian package carries in its doc folder, the machine-readable
# copyright and the gzipped changelog. Depends is computed from the installed binaries (velloran,
# and velloran-print and velloran-cards in libexec); the shell completion comes with the install
# rules of completion/.
set(deb_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${deb_changelog}
                   COMMAND gzip -9n < ${CMAKE_CURRENT_LIST_DIR}/changelog > ${deb_changelog}
                   DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog)
add_custom_target(deb_changelog ALL DEPENDS ${deb_changelog})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${deb_changelog}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME velloran)
set(CPACK_PACKAGE_VENDOR "Velloran Card Creator developers")
set(CPACK_PACKAGE_CONTACT "Velloran Card Creator developers <maintainers@velloran.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen card creator for the Velloran card game")
set(CPACK_PACKAGE_DESCRIPTION
    "Velloran Card Creator is a keyboard-driven program for designing custom
cards of the Velloran collectible card game. It draws an 80 x 25 character
screen in the terminal, in colour or monochrome, with a form of twenty
fields: name, casting cost, type, summon type, power, toughness, enchant
target, twelve lines of rules text and the file to save to.

Every card is kept in a small text file of its own in the current folder,
and a shared index, CARDS.IDX, lists them all. The program lists the cards
saved and shows any of them again on the form, browsing through the set
with the arrow keys. Help is one key away (F1). velloran print draws the
cards of a folder as card faces on a PDF sheet, ready to cut out;
velloran list, export, import and tidy take a set in and out as text,
CSV or JSON, and keep the index to one record per card. Completion for
bash and zsh is included.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip_notes.cmake)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# velloran print draws its text in DejaVu; shlibdeps cannot see a font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
# The condensed faces, for long card names; without them a long name wraps sooner.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-extra")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
