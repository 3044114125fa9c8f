# The Debian package (label "package"): built from debian/ without network,
# lintian silent, installed into a fresh Debian 12 tree and run there; and
# two builds of the same commit byte for byte the same (label
# "reproducible"). Both build everything again in copies of the tree, for
# minutes: registered only with -DNALVI_PACKAGE_TESTS=ON (scripts/test.sh).
option(NALVI_PACKAGE_TESTS "Register the package and reproducibility tests" OFF)
if(NOT NALVI_PACKAGE_TESTS)
  return()
endif()
find_program(NALVI_DPKG_BUILDPACKAGE dpkg-buildpackage)
find_program(NALVI_LINTIAN lintian)
find_program(NALVI_DH dh)
if(NOT NALVI_DPKG_BUILDPACKAGE OR NOT NALVI_LINTIAN OR NOT NALVI_DH)
  message(STATUS "Package tests: no dpkg-buildpackage, dh or lintian (debhelper, lintian), none registered")
  return()
endif()
# Four jobs each: the builds are the test.
add_test(NAME package.debian
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/package_test.sh ${CMAKE_SOURCE_DIR} 4)
set_tests_properties(package.debian PROPERTIES LABELS package TIMEOUT 1200 PROCESSORS 4
                     SKIP_RETURN_CODE 77)
add_test(NAME package.reproducible
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/reproducible_test.sh ${CMAKE_SOURCE_DIR} 4)
set_tests_properties(package.reproducible PROPERTIES LABELS reproducible TIMEOUT 1200
                     PROCESSORS 4)
