# A release's changelog must open with that release: its first "## " section is
# "## <version> - <date>", never "## Unreleased". Used by the package step of a release build,
# and on its own: cmake -DCHANGELOG=FILE -DVERSION=X.Y.Z -P packaging/check-changelog.cmake
file(STRINGS "${CHANGELOG}" sections REGEX "^## ")
list(LENGTH sections count)
set(top "")
if(count GREATER 0)
  list(GET sections 0 top)
endif()
if(NOT top MATCHES "^## ${VERSION} - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
  message(FATAL_ERROR "the changelog's first section is \"${top}\", not \"## ${VERSION} - "
                      "YYYY-MM-DD\": write the release's section before packaging it")
endif()
