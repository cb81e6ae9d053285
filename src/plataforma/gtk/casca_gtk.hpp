#pragma once
// The GTK 3 + WebKitGTK shell: the only code that links GTK or WebKit.
