// A stand-in for the system's web browser control, registered for the
// "Shell.Explorer" class in the calling apartment, that records what its host
// asks of it. It plays the control's part of in-place activation with the
// host's site and hands out a document once a posted timer has been
// dispatched, so that only a host that runs the message loop while it waits
// gets to load its text.
#pragma once

#include <windows.h>

#include <string>

struct FakeBrowser {
  std::string log;       // the calls in order, each followed by a blank
  std::string document;  // the bytes loaded into the document, up to the first zero byte
  std::wstring url;      // the last navigation target
  HWND verbWindow = nullptr;
  RECT contextPosition = {}, contextClip = {};  // from the site's GetWindowContext
  HWND siteWindow = nullptr;                     // from the site's GetWindow
  RECT objectRects = {};                         // the last SetObjectRects
  int objectRefs = 0;                            // references held on the control
  int documentRefs = 0;                          // references held on its document
  long siteRefsLeft = -1;  // the site's count when the control released it
  short offline = 0;
  bool documentReady = false;
  bool neverReady = false;  // get_Document never answers a document
  bool failLoad = false;    // the document refuses the stream
};

// OLE must be initialised in the calling thread. False when the class cannot
// be registered (the test is then skipped).
bool RegisterFakeBrowser(FakeBrowser* state);
void RevokeFakeBrowser();
