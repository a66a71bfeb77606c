# Test: `cmake --install` of the build BUILD into PREFIX puts the program in
# a folder of its own with its release file (which lists what the folder
# holds), a launcher link in bin, a valid desktop entry and the icons in
# share, and nothing else: no test host.
#   cmake -DBUILD=<build folder> -DPREFIX=<empty place> -DCONFIG=<lumerand.config.json> -P install_test.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

set(failures "")
# Notes a failure when `actual` is not `expected`.
function(expect_equal what actual expected)
  if(NOT actual STREQUAL expected)
    set(failures "${failures}\n  ${what}: \"${actual}\", expected \"${expected}\"" PARENT_SCOPE)
  endif()
endfunction()

file(READ "${CONFIG}" config)
string(JSON version GET "${config}" version)
string(JSON package GET "${config}" package_name)
string(JSON identifier GET "${config}" identifier)
set(program "${PREFIX}/lib/${package}")

# Exactly what the installer lists, and the program folder holds the program
# and its release file only.
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
set(expected
    "bin/${package}"
    "lib/${package}/lumerand-release.json"
    "lib/${package}/vantorell_lumerand"
    "share/applications/${identifier}.desktop"
    "share/icons/hicolor/128x128/apps/${identifier}.png"
    "share/icons/hicolor/256x256/apps/${identifier}.png"
    "share/icons/hicolor/32x32/apps/${identifier}.png")
expect_equal("installed files" "${installed}" "${expected}")

# The release file names the configured version.
file(READ "${program}/lumerand-release.json" release)
string(JSON release_version ERROR_VARIABLE release_error GET "${release}" version)
expect_equal("the release file's version" "${release_version}" "${version}")

# The release file lists exactly what the install put in the program folder:
# an update replaces only a folder that holds nothing else.
set(recorded "")
string(JSON count ERROR_VARIABLE files_error LENGTH "${release}" files)
if(files_error)
  set(recorded "(no list: ${files_error})")
elseif(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON entry GET "${release}" files ${i})
    list(APPEND recorded "${entry}")
  endforeach()
endif()
list(SORT recorded)
file(GLOB_RECURSE in_folder LIST_DIRECTORIES true RELATIVE "${program}" "${program}/*")
list(SORT in_folder)
expect_equal("the release file's list of files" "${recorded}" "${in_folder}")

# The launcher is a relative link to the program.
set(link "")
if(IS_SYMLINK "${PREFIX}/bin/${package}")
  file(READ_SYMLINK "${PREFIX}/bin/${package}" link)
endif()
expect_equal("the launcher link" "${link}" "../lib/${package}/vantorell_lumerand")
execute_process(COMMAND test -x "${PREFIX}/bin/${package}" RESULT_VARIABLE executable)
expect_equal("test -x of the launcher" "${executable}" "0")

# The desktop entry starts the launcher by its full path and names the icons.
file(STRINGS "${PREFIX}/share/applications/${identifier}.desktop" entry REGEX "^(Exec|Icon)=")
expect_equal("the desktop entry's Exec and Icon lines" "${entry}" "Exec=\"${PREFIX}/bin/${package}\";Icon=${identifier}")

# The desktop entry is valid as the desktop's own tools read it, and names
# the window's class (the shell sets it to the package name).
find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND "${VALIDATE}" "${PREFIX}/share/applications/${identifier}.desktop"
                  RESULT_VARIABLE valid OUTPUT_VARIABLE verdict ERROR_VARIABLE verdict)
  expect_equal("desktop-file-validate of the desktop entry" "${valid}: ${verdict}" "0: ")
else()
  set(failures "${failures}\n  desktop-file-validate is missing: scripts/setup installs it (desktop-file-utils)")
endif()
file(STRINGS "${PREFIX}/share/applications/${identifier}.desktop" wm_class REGEX "^StartupWMClass=")
expect_equal("the desktop entry's StartupWMClass" "${wm_class}" "StartupWMClass=${package}")

file(REMOVE_RECURSE "${PREFIX}")
if(failures)
  message(FATAL_ERROR "The install is not as it should be:${failures}")
endif()
