# The browser page (web/): the library, the scanner's row formats and the walk inside containers
# compiled to WebAssembly with emscripten, behind a small embind binding, and the page made into
# one self-contained index.html in ${CMAKE_BINARY_DIR}/web. Its tests run the wasm under Node and
# the page in headless Chromium. Read from the top CMakeLists.txt for an emscripten build only.

# emscripten's JS tools take their modules from Debian's node folder, where another node may
# come first.
set(ENV{NODE_PATH} /usr/share/nodejs)
find_program(ZARF_NODE node REQUIRED)
find_program(ZARF_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

# libarchive, zlib, bzip2, liblzma, zstd, lz4 and liblhasa for wasm, from Debian's sources
# (web/build-deps.sh, which caches them outside the build folder), or from ZARF_WASM_DEPS.
# The script is asked at every configure (it answers from its cache at once), so that a build
# folder follows a change of the libraries it builds.
set(ZARF_WASM_DEPS "" CACHE PATH "Prefix of libarchive and its compressors built for wasm")
set(wasm_deps ${ZARF_WASM_DEPS})
if(NOT wasm_deps)
  execute_process(COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/web/build-deps.sh
                  OUTPUT_VARIABLE wasm_deps OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "web/build-deps.sh failed: libarchive for wasm is needed")
  endif()
endif()
add_library(zarf_wasm_archive INTERFACE)
target_include_directories(zarf_wasm_archive INTERFACE ${wasm_deps}/include)
target_link_libraries(zarf_wasm_archive INTERFACE
  ${wasm_deps}/lib/libarchive.a ${wasm_deps}/lib/liblzma.a
  ${wasm_deps}/lib/libbz2.a ${wasm_deps}/lib/libz.a ${wasm_deps}/lib/libzstd.a
  ${wasm_deps}/lib/liblz4.a)

# The scanner's rows and the walk inside containers, the same units as zarf-scan's; no directory
# walker, which the page has no use for.
add_library(zarf_web_scan STATIC
  rows/row.cc
  rows/writer.cc
  rows/json_writer.cc
  scan/memory_budget.cc
  scan/forward_pass.cc
  walk/inside.cc
  walk/libarchive_reader.cc
  walk/dos_readers.cc
  archives/arc.cc
  archives/arc_methods.cc
  archives/members.cc
  archives/zoo.cc
  archives/zoo_methods.cc
  archives/zip_methods.cc
  archives/arj.cc
  archives/lzh.cc
  platform/locale_posix.cc
)
target_include_directories(zarf_web_scan PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zarf_web_scan PUBLIC libzarf zarf_wasm_archive
                      ${wasm_deps}/lib/liblhasa.a)
# The LZH members of the methods libarchive lacks, by liblhasa, as in zarf-scan.
target_compile_definitions(zarf_web_scan PRIVATE ZARF_HAVE_LHASA)

# zarf.js and zarf.wasm: a module factory (ZarfModule) for the page's worker and for Node.
add_executable(zarf_web web/binding.cc)
target_link_libraries(zarf_web PRIVATE zarf_web_scan)
set_target_properties(zarf_web PROPERTIES OUTPUT_NAME zarf SUFFIX .js)
target_link_options(zarf_web PRIVATE
  --bind -sMODULARIZE=1 -sEXPORT_NAME=ZarfModule -sALLOW_MEMORY_GROWTH=1
  -sMAXIMUM_MEMORY=2147483648 -sENVIRONMENT=web,worker,node
  "-sEXPORTED_FUNCTIONS=['_malloc','_free']" -sEXPORTED_RUNTIME_METHODS=['HEAPU8'])
# The link runs emscripten's JS optimizer under node, which needs Debian's node folder.
set_target_properties(zarf_web PROPERTIES
  CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")
# The stricter warnings on the library and the binding. The scanner's units narrow 64-bit sizes
# to size_t where the values are bounded (a member held in memory); on wasm32 the compiler
# warns of that, so they keep the plain warnings here (the ci preset checks them natively).
foreach(target libzarf zarf_web)
  target_compile_options(${target} PRIVATE -Wshadow -Wconversion -Wsign-conversion)
endforeach()

# The page: index.html with its style, script and worker inlined, the worker holding the wasm
# and hash-wasm's SHA-256, so that it runs from file:// as from a server.
set(ZARF_WEB_NODE_MODULES ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules)
set(ZARF_HASH_WASM ${ZARF_WEB_NODE_MODULES}/hash-wasm/dist/sha256.umd.min.js)
if(NOT EXISTS ${ZARF_HASH_WASM})
  message(FATAL_ERROR "hash-wasm not found: run `npm ci` in web/ (see README)")
endif()
set(ZARF_WEB_DIR ${CMAKE_BINARY_DIR}/web)
set(page_sources web/index.html web/style.css web/page.js web/worker.js)
list(TRANSFORM page_sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
add_custom_command(
  OUTPUT ${ZARF_WEB_DIR}/index.html
  COMMAND ${ZARF_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/web/make_page.py
          --source ${CMAKE_CURRENT_SOURCE_DIR}/web --module $<TARGET_FILE:zarf_web>
          --wasm $<TARGET_FILE_DIR:zarf_web>/zarf.wasm --sha256 ${ZARF_HASH_WASM}
          --sample ${CMAKE_CURRENT_SOURCE_DIR}/samples/demo.zip
          --version ${PROJECT_VERSION} --output ${ZARF_WEB_DIR}/index.html
  DEPENDS zarf_web ${page_sources} ${CMAKE_CURRENT_SOURCE_DIR}/web/make_page.py
          ${ZARF_HASH_WASM} ${CMAKE_CURRENT_SOURCE_DIR}/samples/demo.zip
  COMMENT "Making the page web/index.html"
  VERBATIM)
add_custom_target(web_page ALL DEPENDS ${ZARF_WEB_DIR}/index.html)
install(FILES ${ZARF_WEB_DIR}/index.html DESTINATION ${CMAKE_INSTALL_DATADIR}/zarf/web
        COMPONENT web)

if(NOT ZARF_BUILD_TESTS)
  return()
endif()
enable_testing()
# The reference of the tests: zarf-scan built natively from the same sources, with the system's
# compiler, in a build folder of its own.
include(ExternalProject)
ExternalProject_Add(zarf_native
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/native
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DZARF_BUILD_TESTS=OFF -DZARF_PYTHON=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target zarf-scan
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
set(native_scan ${CMAKE_BINARY_DIR}/native/zarf-scan)
add_test(NAME wasm_node_rows
         COMMAND ${ZARF_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/tests/node_rows.js
                 $<TARGET_FILE:zarf_web> ${native_scan} ${CMAKE_CURRENT_SOURCE_DIR})
add_test(NAME wasm_browser_page
         COMMAND ${ZARF_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/tests/browser_page.js
                 ${ZARF_WEB_DIR}/index.html ${native_scan} ${CMAKE_CURRENT_SOURCE_DIR})
add_test(NAME wasm_browser_use
         COMMAND ${ZARF_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/tests/browser_use.js
                 ${ZARF_WEB_DIR}/index.html ${CMAKE_CURRENT_SOURCE_DIR})
# A test that lacks what it needs (Chromium, puppeteer-core) says so and ends with 77.
set_tests_properties(wasm_node_rows wasm_browser_page wasm_browser_use
                     PROPERTIES SKIP_RETURN_CODE 77)
