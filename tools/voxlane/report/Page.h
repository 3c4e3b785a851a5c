// The report's page: the HTML, styles and script the run's data is put into. The page is written
// as report/page.html, report.css and report.js; the build carries them into the console as one
// text (report/EmbedPage.cmake).
//
// Pure functions; any thread.
#pragma once

#include <string>

namespace Console {

// The whole page, its styles and script inline, with @TITLE@ and @DATA@ to fill in.
const char* ReportPageTemplate();

// The page with its title (HTML text) and its data (ReportData) filled in.
std::string ReportPage(const std::string& strTitle, const std::string& strData);

}  // namespace Console
