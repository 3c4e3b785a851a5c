// IClientComponent: the application's object that supplies the client's details for a talk-log
// upload, and ClientInfo, the record it fills. The component calls only GetClientInfo (the
// fifteenth operation), on the thread that calls UploadTalklog, and forwards only the first
// field of the record; the rest is the application's format.
#pragma once

#include <cstdint>

namespace Orvo {

struct ClientInfo {
    int32_t nUserId = 0;            // forwarded as the first talk-log value
    char szUserName[64] = {};
    char szClientName[64] = {};
    int32_t nReserved1[4] = {};
    char szClientIp[46] = {};
    char szServerIp[46] = {};
    int32_t nClientType = 0;
    uint8_t bRegistered = 0;
    int32_t nWebPort = 80;
    int32_t nServerPort = 9000;
    int32_t nReserved2[6] = {};
};
static_assert(sizeof(ClientInfo) == 280, "ClientInfo is 280 bytes");

class IClientComponent {
public:
    virtual int GetClientState() { return 0; }
    virtual int GetUserId() { return 0; }
    virtual const char* GetUserName() { return ""; }
    virtual const char* GetServerAddress() { return ""; }
    virtual int GetServerPort() { return 0; }
    virtual int Login() { return 0; }
    virtual int Logout() { return 0; }
    virtual int KeepAlive() { return 0; }
    virtual int GetDeviceList() { return 0; }
    virtual int GetDeviceInfo() { return 0; }
    virtual int GetRight() { return 0; }
    virtual int GetConfig() { return 0; }
    virtual int SetConfig() { return 0; }
    virtual int ReportEvent() { return 0; }
    // Fills *pClientInfo before it returns; the result is ignored.
    virtual int GetClientInfo(ClientInfo* pClientInfo) = 0;

protected:
    virtual ~IClientComponent() = default;
};

}  // namespace Orvo
