#include "app/CUserInfo.h"

#include "platform/Text.h"
#include "platform/appdata.h"

CUserInfo::CUserInfo()
    : face_image_path(
          platform::utf8_to_utf16(platform::resource_dir() + "skin/default/ClassRoom/default_usericon.png")) {}

CUserInfo g_UserInfo;
