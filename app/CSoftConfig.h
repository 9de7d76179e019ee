#pragma once
// The program-wide settings of "SoftConfig.xml": the login server, the
// service's web pages, the update description, the log switch, the line list
// and the keys of the start parameter and of remembered passwords. Written
// with its defaults when missing; read once at start-up on the user-interface
// thread, then only read by other threads.
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/CXmlDoc.h"
#include "app/WatermarkKey.h"

class CUserInfo;

class CSoftConfig {
 public:
  // The keys built into the program; a deployment changes them in the file.
  static constexpr const char* kDefaultStartParamKey = "wolfpeartrudgemx";
  static constexpr const char* kDefaultPasswordKey = "Lm0r@W4termarK16";
  static constexpr const char* kDefaultWatermarkKey = ::kDefaultWatermarkKey;

  CSoftConfig();

  // Writes the defaults first when the file does not exist; false when that
  // fails. The path is kept in every case.
  bool Load(const std::filesystem::path& path);
  bool WriteDefault(const std::filesystem::path& path);
  bool Read(const std::filesystem::path& path);

  // Pages opened as `user`, through the ticket login page: the lobby's as
  // the login of the moment, the classroom's as the visit's own user.
  std::u16string BuildTicketUrl(const CUserInfo& user, std::u16string_view target) const;
  void SetHallUrl(int userId, bool firstVisit);
  void SetShareUrl(std::u16string_view title, std::u16string_view address);
  void SetCourseUrl(int courseId, int periodId);

  std::u16string GetPasswordPage() const { return GetPassword_page; }
  std::u16string GetIspUrl() const { return isp_url; }

  std::u16string login_server_ip;
  int32_t login_server_port = 0;
  std::u16string hall_page;
  std::u16string current_hall_url;
  std::u16string login_page;
  std::u16string help_page;
  std::u16string account_page;
  std::u16string bbs_page;
  std::u16string web_home;
  std::u16string online_class;
  std::u16string withdraw;
  std::u16string recharge;
  std::u16string my_info;
  std::u16string download_courseware;
  std::u16string current_course_url;
  std::u16string share_classroom;
  std::u16string current_share_url;
  std::u16string register_page;
  std::u16string GetPassword_page;
  std::u16string isp_url;
  std::u16string update_url;
  std::u16string update_file_name;
  // How long converting one office document may take, in seconds
  // (<documents office_seconds="..."/>, not written with the defaults).
  static constexpr int32_t kDefaultOfficeSeconds = 120;
  int32_t office_seconds = kDefaultOfficeSeconds;
  bool log_turn_on = false;
  int32_t log_level = 2;
  // 16 bytes each; the built-in values until the file names others.
  std::string start_param_key = kDefaultStartParamKey;
  std::string password_key = kDefaultPasswordKey;
  // Deciphers the recordings' watermark.
  std::string watermark_key = kDefaultWatermarkKey;

 private:
  CXmlDoc m_doc;
  std::filesystem::path m_path;
};

extern CSoftConfig g_SoftConfig;
