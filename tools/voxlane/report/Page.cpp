#include "report/Page.h"

namespace Console {

namespace {

void ReplaceAll(std::string* pText, const std::string& strFrom, const std::string& strTo) {
    for (size_t nPos = pText->find(strFrom); nPos != std::string::npos;
         nPos = pText->find(strFrom, nPos + strTo.size())) {
        pText->replace(nPos, strFrom.size(), strTo);
    }
}

}  // namespace

std::string ReportPage(const std::string& strTitle, const std::string& strData) {
    // The title only in the part before the data, whose text may hold anything.
    const std::string strTemplate = ReportPageTemplate();
    const size_t nData = strTemplate.find("@DATA@");
    std::string strHead = strTemplate.substr(0, nData);
    ReplaceAll(&strHead, "@TITLE@", strTitle);
    return strHead + strData + strTemplate.substr(nData + 6);
}

}  // namespace Console
