# The installed layout (cmake --install, and the Debian package that
# scripts/package makes from it). The programs and the read-only files of
# data/ stay together in one folder; Layout.ini beside them tells the
# programs they are installed and where the operators' shared folder is.
# What the operators share (result logs, anti-theft templates) lives under
# /var/lib/brevant, each operator's own files (per-device copies, sheets,
# cropped logos) in their $XDG_STATE_HOME/brevant, the display settings under
# /etc:
#   <prefix>/lib/brevant/                the programs and the read-only files of data/
#   <prefix>/lib/brevant/Layout.ini      [Layout] SharedFolder=/var/lib/brevant
#   <prefix>/lib/brevant/Setting.ini     -> /etc/brevant/Setting.ini
#   <prefix>/bin/<program>               -> ../lib/brevant/<program> (not the link engine,
#                                        which only the window starts)
#   <prefix>/share/brevant/IniTemplate/  the templates a fresh install starts with
#   <prefix>/share/applications, <prefix>/share/icons/hicolor   desktop entry, icon
# The package's scripts (packaging/deb) make the shared folders and the group
# that may write them.

set(BREVANT_INSTALL_DIR lib/brevant)
set(BREVANT_STATE_DIR /var/lib/brevant CACHE PATH "Where an installed Brevant keeps what the operators write")
set(BREVANT_CONFIG_DIR /etc/brevant CACHE PATH "Where an installed Brevant keeps Setting.ini")
# Folders of data/ that the tool writes into (keep in step with SyncData.cmake,
# which closes them in the bundle). Everything else in data/ is read-only.
set(BREVANT_STATE_FOLDERS Log ModifyExcel ModifyXml ModifyJson ModifyPicture IniTemplate)
# Those an installed copy shares in BREVANT_STATE_DIR; the others are each
# operator's own.
set(BREVANT_SHARED_FOLDERS Log IniTemplate)
set(BREVANT_ICON_SIZES 16 32 48 64 128 256)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Every program made with brevant_program(); scripts/package builds this.
add_custom_target(brevant_programs)

# A symlink LINK (relative to the prefix) pointing at TARGET, made at install time.
function(brevant_install_link target link)
  get_filename_component(folder "${link}" DIRECTORY)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${link}\")
    message(STATUS \"Installing: \${link} -> ${target}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK \"${target}\" \"\${link}\" SYMBOLIC)")
endfunction()

# Called by brevant_program() for each program, with its flags. The programs
# that may capture frames are listed in BREVANT_RAW_PROGRAMS; the package's
# scripts give them cap_net_raw and every other program none.
function(brevant_install_program name)
  cmake_parse_arguments(ARG "CAP_NET_RAW;INTERNAL" "" "" ${ARGN})
  install(TARGETS ${name} RUNTIME DESTINATION ${BREVANT_INSTALL_DIR})
  if(NOT ARG_INTERNAL)
    brevant_install_link(../${BREVANT_INSTALL_DIR}/${name} bin/${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY BREVANT_PROGRAMS ${name})
  if(ARG_CAP_NET_RAW)
    set_property(GLOBAL APPEND PROPERTY BREVANT_RAW_PROGRAMS ${name})
  endif()
  add_dependencies(brevant_programs ${name})
endfunction()

set(excluded PATTERN .gitkeep EXCLUDE PATTERN Setting.ini EXCLUDE PATTERN brevant.desktop EXCLUDE)
foreach(folder IN LISTS BREVANT_STATE_FOLDERS)
  list(APPEND excluded PATTERN ${folder} EXCLUDE)
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/ DESTINATION ${BREVANT_INSTALL_DIR} ${excluded})

file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/install/Layout.ini
     CONTENT "; Installed with the programs: they are installed, and the operators share\n; what this folder holds.\n[Layout]\nSharedFolder=${BREVANT_STATE_DIR}\n")
install(FILES ${CMAKE_BINARY_DIR}/install/Layout.ini DESTINATION ${BREVANT_INSTALL_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/Setting.ini DESTINATION ${BREVANT_CONFIG_DIR})
brevant_install_link(${BREVANT_CONFIG_DIR}/Setting.ini ${BREVANT_INSTALL_DIR}/Setting.ini)
install(FILES ${PROJECT_SOURCE_DIR}/data/IniTemplate/Config.ini
        DESTINATION share/brevant/IniTemplate)

install(FILES ${PROJECT_SOURCE_DIR}/data/brevant.desktop DESTINATION share/applications)
foreach(size IN LISTS BREVANT_ICON_SIZES)
  install(FILES ${PROJECT_SOURCE_DIR}/data/Icons/brevant-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME brevant.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/data/Icons/brevant.svg DESTINATION share/icons/hicolor/scalable/apps)

# The packet analyser's dissector of the protocol, where Debian's analyser
# finds global Lua plugins (tshark -G folders: "Global Lua Plugins").
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(BREVANT_LUA_PLUGIN_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/wireshark/plugins)
else()
  set(BREVANT_LUA_PLUGIN_DIR lib/wireshark/plugins)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/wireshark/brevant.lua DESTINATION ${BREVANT_LUA_PLUGIN_DIR})

# A manual page for every program, gzip'ed as Debian policy wants (-n: no name
# or time stamp inside, so the same page gives the same file).
set(BREVANT_MAN_PAGES brevant.1 brevant-cli.1 brevant-devsim.1 brevant-link.1)
set(man_files)
foreach(page IN LISTS BREVANT_MAN_PAGES)
  set(source ${PROJECT_SOURCE_DIR}/packaging/man/${page})
  set(zipped ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${zipped}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${CMAKE_BINARY_DIR}/man/${page}
    COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/man/${page}
    DEPENDS ${source} VERBATIM)
  list(APPEND man_files ${zipped})
endforeach()
add_custom_target(brevant_man ALL DEPENDS ${man_files})
add_dependencies(brevant_programs brevant_man)
install(FILES ${man_files} DESTINATION share/man/man1)
