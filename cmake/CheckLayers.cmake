# Fails the build when a source file includes a header of a layer above its own, or when the agent's logic
# includes a desktop library's header. Run by the build (see the kovrel_layers target) with
# -DSOURCE_DIR=<tree> -DSTAMP=<file>.
#
# Each folder lists the project folders its files may include from; a folder not listed here (tests,
# bench, fuzz) may include anything.
set(allowed_shared          "shared")
set(allowed_platform        "platform;shared")
set(allowed_platform_sim    "platform/sim;platform;shared")
set(allowed_platform_qt     "platform/qt;platform;shared")
set(allowed_platform_linux  "platform/linux;platform;shared")
set(allowed_Agent_Core      "Agent/Core;platform;shared")
set(allowed_Agent_Control   "Agent/Control;Agent/Core;platform;shared")
set(allowed_Agent_UI        "Agent/UI;Agent/Control;Agent/Core;platform;shared")
set(allowed_Agent_App       "Agent/App;Agent/UI;Agent/Control;Agent/Core;platform/qt;platform/linux;platform;shared")

# System headers that only the Linux backends may include.
set(desktop_headers "X11/|avahi-|libsecret/|pulse/|xkbcommon/|gio/|glib|qrencode|linux/i2c")

set(problems "")
foreach(layer shared platform platform/sim platform/qt platform/linux Agent/Core Agent/Control Agent/UI Agent/App)
  string(REPLACE "/" "_" key "${layer}")
  set(allowed "${allowed_${key}}")
  file(GLOB files "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
  foreach(file ${files})
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
    foreach(line ${includes})
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(target "${CMAKE_MATCH_1}")
        get_filename_component(folder "${target}" DIRECTORY)
        if(folder STREQUAL "")
          continue()  # a header beside the file
        endif()
        list(FIND allowed "${folder}" at)
        # The menu needs only the application's lifecycle interface, not the application itself.
        if(layer STREQUAL "Agent/UI" AND target STREQUAL "Agent/App/AppLifecycleServicing.h")
          set(at 0)
        endif()
        if(at EQUAL -1)
          string(APPEND problems "  ${name}: includes ${target} (${layer} may include only: ${allowed})\n")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
        set(target "${CMAKE_MATCH_1}")
        if(layer MATCHES "^(shared|platform|platform/sim)$" AND target MATCHES "^Q")
          string(APPEND problems "  ${name}: includes <${target}> (no Qt in ${layer})\n")
        endif()
        if(NOT layer MATCHES "^platform/linux$" AND target MATCHES "^(${desktop_headers})")
          string(APPEND problems "  ${name}: includes <${target}> (desktop libraries belong to platform/linux)\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Layering broken:\n${problems}")
endif()
file(WRITE "${STAMP}" "layers ok\n")
