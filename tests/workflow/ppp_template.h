#pragma once

#include <string>
#include <vector>

namespace brevant::testing::ppp {

// One PPP connection on VLAN 100, a LOID and an administrator password.
inline const std::string kXml =
    "<Config>\r\n"
    "<Dir Name=\"ATM_VC_TBL\">\r\n"
    "  <Value Name=\"WanName\" Value=\"INTERNET\"/>\r\n"
    "  <Value Name=\"vid\" Value=\"100\"/>\r\n"
    "  <Value Name=\"pppUser\" Value=\"template-user\"/>\r\n"
    "  <Value Name=\"pppPasswd\" Value=\"template-pass\"/>\r\n"
    "  <Value Name=\"ChannelMode\" Value=\"2\"/>\r\n"
    "</Dir>\r\n"
    "<Value Name=\"LOID_OLD\" Value=\"\"/>\r\n"
    "<Value Name=\"SUSER_PASSWORD\" Value=\"admin1\"/>\r\n"
    "</Config>\r\n";

// The per-device sheet's header for it.
inline const std::vector<std::string> kHeader = {"mac(*This column cannot be modified*)",
                                                 "WanName1(*This column cannot be modified*)",
                                                 "vid1",
                                                 "pppUser1",
                                                 "pppPassword1",
                                                 "loid",
                                                 "loidPassword",
                                                 "ploamPassword",
                                                 "loginPassword"};

// A row of that sheet: the device's own user, password and administrator password.
inline std::vector<std::string> Row(const std::string& mac, const std::string& user) {
  return {mac, "INTERNET", "100", user, "pass-" + user, "", "", "", "admin-" + user};
}

}  // namespace brevant::testing::ppp
