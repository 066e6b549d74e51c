# The Debian package, brevant_<version>_amd64.deb, made by CPack from the
# install rules of cmake/Install.cmake (scripts/package runs it). Included
# after every program is known.

get_property(BREVANT_PROGRAMS GLOBAL PROPERTY BREVANT_PROGRAMS)
list(JOIN BREVANT_PROGRAMS " " BREVANT_PROGRAM_WORDS)
get_property(BREVANT_RAW_PROGRAMS GLOBAL PROPERTY BREVANT_RAW_PROGRAMS)
list(JOIN BREVANT_RAW_PROGRAMS " " BREVANT_RAW_PROGRAM_WORDS)
list(JOIN BREVANT_SHARED_FOLDERS " " BREVANT_SHARED_FOLDER_WORDS)
list(JOIN BREVANT_STATE_FOLDERS " " BREVANT_STATE_FOLDER_WORDS)
set(BREVANT_GROUP brevant)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(BREVANT_APP_DIR ${CPACK_PACKAGING_INSTALL_PREFIX}/${BREVANT_INSTALL_DIR})
set(BREVANT_SHARE_DIR ${CPACK_PACKAGING_INSTALL_PREFIX}/share/brevant)

set(control ${CMAKE_BINARY_DIR}/packaging/deb)
foreach(script postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/${script}.in ${control}/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()
file(WRITE ${control}/conffiles "${BREVANT_CONFIG_DIR}/Setting.ini\n")

# What Debian policy asks of every package's documentation folder: the
# copyright file and, for a native package, changelog.gz.
set(BREVANT_DOC_DIR share/doc/brevant)
configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/changelog.in ${control}/changelog @ONLY)
add_custom_command(OUTPUT ${control}/changelog.gz
  COMMAND gzip -9nkf ${control}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/deb/changelog.in VERBATIM)
add_custom_target(brevant_doc ALL DEPENDS ${control}/changelog.gz)
add_dependencies(brevant_programs brevant_doc)
install(FILES ${control}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/deb/copyright
        DESTINATION ${BREVANT_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brevant)
set(CPACK_PACKAGE_VENDOR Brevant)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brevant developers <brevant-dev@brevant.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary above is the first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Brevant discovers home gateways and GPON terminals on one Ethernet segment
with its own link-layer protocol and delivers configuration files, logos or
the anti-theft lock command to many of them at once.
.
The desktop application brevant holds no capability: it starts the link
engine brevant-link, a small program without Qt that captures and sends the
frames for it and is the only process of the application that holds
cap_net_raw. brevant-cli, the same workflow without a window, holds that
capability too; the device simulator brevant-devsim holds none. Members of
the group brevant may run the programs and write the shared folders in
/var/lib/brevant (result logs, anti-theft templates, the station history);
each operator's per-device files, sheets and cropped logos, which hold
customers' secrets, stay in a folder of their own.
.
The package brings the packet analyser's dissector of the protocol
(filter name brevant) where Debian's Wireshark and tshark find it.")
# The libraries come from dpkg-shlibdeps; the tools the scripts use are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd, libcap2-bin, acl")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, xdg-utils, qt6-translations-l10n")
# The dissector's analyser.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wireshark | tshark")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${control}/postinst;${control}/prerm;${control}/postrm;${control}/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
