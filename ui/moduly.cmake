# Installs the page's npm packages from the lockfile when they are missing or older than
# it; otherwise leaves node_modules alone (the build must work offline once installed).
# Usage: cmake -DUI=<ui folder> -DNPM=<npm> -P moduly.cmake
if(NOT "${UI}/package-lock.json" IS_NEWER_THAN "${UI}/node_modules/.package-lock.json")
  return()
endif()
message(STATUS "Installing the page's npm packages (npm ci)")
execute_process(
  COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY "${UI}"
  RESULT_VARIABLE vysledok)
if(NOT vysledok EQUAL 0)
  message(FATAL_ERROR "npm ci in ${UI} failed (${vysledok}); run scripts/install-deps.sh")
endif()
