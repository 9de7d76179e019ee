#pragma once
// The main window's lobby page. A "mireltry://" link on it does not navigate:
// it carries an enciphered guest start parameter, which goes to the main
// window as a link to enter (it asks first when a classroom is open).
#include <functional>

#include "web/CWebBrowser2.h"

struct StartParamFields;

inline constexpr char16_t kGuestLinkScheme[] = u"mireltry://";

// Made hidden, the view shows itself when its first page has come: until
// then the parent's own picture of the lobby shows where it will be, not an
// empty white page.
class CBrowserView : public CWebBrowser2 {
 public:
  // Whether a page has finished its first navigation.
  bool Navigated() const { return navigated_; }
  // Where a guest link of the page goes; nothing is entered without it.
  std::function<void(const StartParamFields& link)> onGuestLink;

  std::vector<std::string> InterceptedSchemes() const override { return {"mireltry"}; }
  bool OnBeforeNavigate2(const std::u16string& url, std::uint32_t flags, const std::u16string& targetFrame) override;
  void OnNavigateComplete2(const std::u16string& url) override;

 protected:
  // A right click on the page's place shows no menu; the engine shows none
  // of its own either.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  bool navigated_ = false;
};

// The guest start parameter of a "mireltry://" address, deciphered and read:
// false, with the reason logged, when it is not one.
bool DecodeGuestLink(std::u16string_view url, StartParamFields& fields);
