# Puts the report page into a C++ source: page.html with report.css and report.js written inline
# in place of the <link> and <script src> lines that name them (the page's content policy lets
# it load nothing), as the text ReportPageTemplate() gives. Run by the build:
#   cmake -DSOURCE_DIR=tools/voxlane/report -DOUTPUT=ReportPageText.cpp -P EmbedPage.cmake
cmake_minimum_required(VERSION 3.25)

file(READ ${SOURCE_DIR}/page.html page)
file(READ ${SOURCE_DIR}/report.css style)
file(READ ${SOURCE_DIR}/report.js script)

# inline(TAG TEXT): the page's one TAG line becomes the text.
function(inline tag text)
  string(FIND "${page}" "${tag}" at)
  string(FIND "${page}" "${tag}" last REVERSE)
  if(at EQUAL -1 OR NOT at EQUAL last)
    message(FATAL_ERROR "page.html needs the line '${tag}' once")
  endif()
  string(REPLACE "${tag}" "${text}" page "${page}")
  set(page "${page}" PARENT_SCOPE)
endfunction()
inline([[<link rel="stylesheet" href="report.css">]] "<style>\n${style}</style>")
inline([[<script src="report.js"></script>]] "<script>\n${script}</script>")

set(delimiter "voxlane_page")
string(FIND "${page}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "the report page holds ')${delimiter}\"', which ends the C++ raw string")
endif()
set(source "// Made by report/EmbedPage.cmake from report/page.html, report.css and report.js: edit those.
#include \"report/Page.h\"

namespace Console {

const char* ReportPageTemplate() {
    return R\"${delimiter}(${page})${delimiter}\";
}

}  // namespace Console
")
# Rewritten only when it changes, so that an unchanged page compiles nothing.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL source)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${source}")
