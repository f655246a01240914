// Clipboard and bug reports. The mechanisms belong to the front end, which installs
// them (the wizard: the desktop clipboard and a mailto: link for the mail program);
// without them both operations only trace. Neither reports a failure.
#pragma once

#include <functional>
#include <string>

// Puts wide text on the clipboard.
void tk_copy_to_clipboard2(const std::u16string& text);
// Hands a bug report to the mail program: subject "Bug report on " + product, the text as
// body, one recipient (a build setting). Both texts are narrow (ANSI).
void tk_send_bug(const std::string& product, const std::string& text);

// The mailto: URL of a bug report (UTF-8 texts). Subject and body are percent-encoded
// whole, so that nothing in them can add recipients or header fields; the recipient is
// the address inside the angle brackets of "Name <address>" (or the whole setting).
std::string tk_bug_mailto(const std::string& recipient, const std::string& product_utf8,
                          const std::string& text_utf8);
// The bug-report recipient of this build, "Name <address>".
const char* tk_bug_recipient();

void tk_set_clipboard_hook(std::function<void(const std::u16string&)> hook);
void tk_set_mail_hook(std::function<void(const std::string& url)> hook);
