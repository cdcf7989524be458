# The TLS stack every target links: OpenSSL 3.5 (or AWS-LC) and libcurl, static, from the
# prefix that scripts/tls-stack.sh fills (Debian 12's own OpenSSL 3.0 has no
# X25519MLKEM768), plus the header-only cpp-httplib that lives there, so that nothing in
# a process of ours ever mixes two OpenSSLs. On a system whose own OpenSSL is new enough
# (Debian 13), the system's OpenSSL, libcurl and compiled cpp-httplib, all on that one OpenSSL.
#
# Targets: OpenSSL::SSL, OpenSSL::Crypto, CURL::libcurl, tarvel::httplib.
# Variables: TARVEL_TLS_PREFIX, TARVEL_OPENSSL_PROGRAM (the prefix's openssl command).

if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_tls_cache "$ENV{XDG_CACHE_HOME}/tarvel-rivivod")
else()
  set(_tls_cache "$ENV{HOME}/.cache/tarvel-rivivod")
endif()
set(_tls_predvoleny "")
if(EXISTS "${_tls_cache}/tls-aktualny")
  file(REAL_PATH "${_tls_cache}/tls-aktualny" _tls_predvoleny)
endif()
set(TARVEL_TLS_PREFIX "${_tls_predvoleny}" CACHE PATH
    "Prefix of the static TLS stack (OpenSSL >= 3.5 or AWS-LC, libcurl on it, httplib.h); scripts/tls-stack.sh prints it")
if(NOT TARVEL_TLS_PREFIX OR NOT EXISTS "${TARVEL_TLS_PREFIX}/include/openssl/ssl.h")
  message(FATAL_ERROR
    "No TLS stack at '${TARVEL_TLS_PREFIX}'. Run scripts/tls-stack.sh (scripts/install-deps.sh "
    "does) or pass -DTARVEL_TLS_PREFIX=<prefix>.")
endif()

# A stack that the system itself provides (/usr on Debian 13) is linked as the system
# links it; our own prefix holds static archives only.
if(TARVEL_TLS_PREFIX STREQUAL "/usr")
  find_package(OpenSSL 3.5 REQUIRED)
  find_package(CURL REQUIRED)
  set(TARVEL_OPENSSL_PROGRAM openssl)
else()
  set(OPENSSL_ROOT_DIR "${TARVEL_TLS_PREFIX}")
  set(OPENSSL_USE_STATIC_LIBS TRUE)
  find_package(OpenSSL REQUIRED)
  string(FIND "${OPENSSL_SSL_LIBRARY}" "${TARVEL_TLS_PREFIX}/" _tls_poloha)
  if(NOT _tls_poloha EQUAL 0)
    message(FATAL_ERROR "OpenSSL was found at ${OPENSSL_SSL_LIBRARY}, not in ${TARVEL_TLS_PREFIX}")
  endif()
  add_library(CURL::libcurl STATIC IMPORTED GLOBAL)
  set_target_properties(CURL::libcurl PROPERTIES
    IMPORTED_LOCATION "${TARVEL_TLS_PREFIX}/lib/libcurl.a"
    INTERFACE_INCLUDE_DIRECTORIES "${TARVEL_TLS_PREFIX}/include"
    INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
    INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto;Threads::Threads")
  set(TARVEL_OPENSSL_PROGRAM "${TARVEL_TLS_PREFIX}/bin/openssl")
endif()

add_library(tarvel_httplib INTERFACE)
add_library(tarvel::httplib ALIAS tarvel_httplib)
target_compile_definitions(tarvel_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
target_link_libraries(tarvel_httplib INTERFACE OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
if(TARVEL_TLS_PREFIX STREQUAL "/usr")
  # Debian's package splits cpp-httplib: its header declares what libcpp-httplib defines.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  target_link_libraries(tarvel_httplib INTERFACE PkgConfig::CPP_HTTPLIB)
else()
  target_include_directories(tarvel_httplib INTERFACE "${TARVEL_TLS_PREFIX}/include")
  if(NOT EXISTS "${TARVEL_TLS_PREFIX}/include/httplib.h")
    message(FATAL_ERROR "${TARVEL_TLS_PREFIX}/include/httplib.h is missing; run scripts/tls-stack.sh")
  endif()
endif()

include(CheckCXXSourceCompiles)
include(CMakePushCheckState)
cmake_push_check_state(RESET)
set(CMAKE_REQUIRED_INCLUDES "${TARVEL_TLS_PREFIX}/include")
set(CMAKE_REQUIRED_LIBRARIES OpenSSL::SSL OpenSSL::Crypto)
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles("
#include <openssl/ssl.h>
#ifndef OPENSSL_IS_AWSLC
#error not AWS-LC
#endif
int main() { return 0; }" TARVEL_TLS_AWSLC)
# The hybrid post-quantum group: AWS-LC names it with a group id; OpenSSL has it from 3.5.
check_cxx_source_compiles("
#include <openssl/ssl.h>
#if defined(OPENSSL_IS_AWSLC)
#  ifndef SSL_GROUP_X25519_MLKEM768
#    error no ML-KEM
#  endif
#elif OPENSSL_VERSION_NUMBER < 0x30500000L
#  error no ML-KEM
#endif
int main() { SSL_CTX* c = SSL_CTX_new(TLS_client_method()); return c ? 0 : 1; }" TARVEL_TLS_MLKEM)
cmake_pop_check_state()
if(NOT TARVEL_TLS_MLKEM)
  message(FATAL_ERROR
    "The TLS library in ${TARVEL_TLS_PREFIX} has no X25519MLKEM768: the update profile could not "
    "be built. Use the stack of scripts/tls-stack.sh.")
endif()
if(TARVEL_TLS_AWSLC)
  message(STATUS "TLS: AWS-LC in ${TARVEL_TLS_PREFIX}")
else()
  message(STATUS "TLS: OpenSSL ${OPENSSL_VERSION} in ${TARVEL_TLS_PREFIX}")
endif()

# The static archives' symbols stay inside each executable: a toolkit library that brings
# a system libssl along can never bind to ours, nor ours to its. Not in fuzz builds: there
# it also hides libFuzzer's own runtime from the leak checker, which then takes the
# driver's allocations for leaks.
if(NOT TARVEL_FUZZ)
  add_link_options(LINKER:--exclude-libs,ALL)
endif()
