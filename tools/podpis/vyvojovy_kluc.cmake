# The Minisign public key of updates, embedded in the build (src/zaklad/konfiguracia.hpp).
#
#   TARVEL_VEREJNY_KLUC given       that key, in every preset; no development key is made.
#   empty, test hooks on            a development key pair generated at configure time in
#                                   ${CMAKE_BINARY_DIR}/vyvojovy-kluc (kept across
#                                   reconfigures, never in the source tree); its secret key
#                                   signs the development server's packages and the tests'.
#   empty, test hooks off           no key. Such a build configures and runs, but every
#                                   update check fails with "zostava nemá verejný kľúč
#                                   aktualizácií": it can never install anything, signed or
#                                   not. A configure error would break the release-type
#                                   builds that benchmarks and tools make without a key.
#
# Sets TARVEL_VEREJNY_KLUC_VLOZENY (what konfiguracia.hpp embeds) and the cache entry
# TARVEL_VYVOJOVY_TAJNY_KLUC (the development secret key's path, or empty).
set(TARVEL_VEREJNY_KLUC "" CACHE STRING
  "Minisign public key of updates: Base64 (152 characters) of the key file's two lines")

set(TARVEL_VYVOJOVY_TAJNY_KLUC "" CACHE INTERNAL "Development secret key of updates (build tree)")
if(TARVEL_VEREJNY_KLUC)
  string(LENGTH "${TARVEL_VEREJNY_KLUC}" _dlzka)
  if(NOT _dlzka EQUAL 152 OR NOT TARVEL_VEREJNY_KLUC MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "TARVEL_VEREJNY_KLUC must be the 152 Base64 characters of a minisign public key file")
  endif()
  set(TARVEL_VEREJNY_KLUC_VLOZENY "${TARVEL_VEREJNY_KLUC}")
  message(STATUS "Updates: public key from TARVEL_VEREJNY_KLUC")
elseif(TARVEL_TESTOVACIE_HAKY)
  set(_priecinok ${CMAKE_BINARY_DIR}/vyvojovy-kluc)
  file(MAKE_DIRECTORY ${_priecinok})
  if(EXISTS ${_priecinok}/tarvel-vyvoj.pub.base64 AND EXISTS ${_priecinok}/tarvel-vyvoj.key)
    file(READ ${_priecinok}/tarvel-vyvoj.pub.base64 _kluc)
  else()
    try_run(_beh _preklad
      ${_priecinok}/generator
      ${CMAKE_CURRENT_LIST_DIR}/vyvojovy_kluc.cpp
      CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${CMAKE_CURRENT_LIST_DIR};${PROJECT_SOURCE_DIR}/src"
      LINK_LIBRARIES PkgConfig::SODIUM
      CXX_STANDARD 20
      CXX_STANDARD_REQUIRED ON
      COMPILE_OUTPUT_VARIABLE _vystup_prekladu
      RUN_OUTPUT_VARIABLE _kluc
      ARGS ${_priecinok})
    if(NOT _preklad OR NOT _beh EQUAL 0)
      message(FATAL_ERROR "Updates: the development key could not be made:\n${_vystup_prekladu}\n${_kluc}")
    endif()
    message(STATUS "Updates: generated a development key pair in ${_priecinok}")
  endif()
  string(STRIP "${_kluc}" TARVEL_VEREJNY_KLUC_VLOZENY)
  set(TARVEL_VYVOJOVY_TAJNY_KLUC ${_priecinok}/tarvel-vyvoj.key CACHE INTERNAL "")
  message(STATUS "Updates: development public key ${_priecinok}/tarvel-vyvoj.pub")
else()
  set(TARVEL_VEREJNY_KLUC_VLOZENY "")
  message(WARNING "Updates: no TARVEL_VEREJNY_KLUC; this build refuses every update")
endif()
