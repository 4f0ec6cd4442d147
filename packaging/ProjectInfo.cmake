# Who makes QUARVENTA and under which licence: the one place the package, its copyright file,
# the AppStream data, the changelog and every program's --version take these from.
#
# Change them here, nowhere else.
#
#   QUARVENTA_MAINTAINER    the .deb's Maintainer and Vendor, the copyright file's contact and
#                           the changelog's signature. A name only: the project has no address
#                           of its own yet, so none is made up. Once it has one, write it here as
#                           "QUARVENTA developers <address>".
#   QUARVENTA_HOMEPAGE      empty: the project has no web site yet, so the package has no
#                           Homepage field and the AppStream data neither a homepage nor a
#                           screenshot (its image must be a web address). Set it once there is
#                           one: the screenshot is then <homepage>/docs/main-window.png.
#   QUARVENTA_COPYRIGHT     the copyright file's holder line.
#   QUARVENTA_LICENSE       the SPDX name of the licence, as AppStream and DEP-5 write it; the
#                           full text is LICENSE at the top of the tree.
#   QUARVENTA_LICENSE_LINE  what --version prints under the program's name and version.
set(QUARVENTA_MAINTAINER "QUARVENTA developers")
set(QUARVENTA_HOMEPAGE "")
set(QUARVENTA_LICENSE "Apache-2.0")
set(QUARVENTA_COPYRIGHT "2026 The QUARVENTA developers")
set(QUARVENTA_LICENSE_LINE
    "Copyright ${QUARVENTA_COPYRIGHT}. Licensed under the Apache License, Version 2.0.")

# The programs' --version: the name as each passes it, then the version and the licence line.
add_library(quarventa_project_info INTERFACE)
target_compile_definitions(quarventa_project_info INTERFACE
    QUARVENTA_VERSION="${PROJECT_VERSION}"
    QUARVENTA_LICENSE_LINE="${QUARVENTA_LICENSE_LINE}")
