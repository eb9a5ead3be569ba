// The script instance: the twelve handlers, each reading its arguments and storing its own result.
#pragma once

#include "xtras/Quendra/qnFilePatch.h"
#include "xtras/frame/xfFrame.h"

namespace quendra {

class UtilityScript {
public:
    // Runs handler `selector` (1 to 12); false for any other selector, with no result stored.
    bool Run(int32_t selector, XtraCallInfo& call);

    xtra::ScriptHost host;

private:
    void OpenFileToChange(XtraCallInfo& call);
    void ChangeValueInFile(XtraCallInfo& call);
    void CloseFile(XtraCallInfo& call);
    void GraphicsVersion(XtraCallInfo& call);
    void VideoMemory(XtraCallInfo& call);
    void DeviceInfo(XtraCallInfo& call);
    void RunProgram(XtraCallInfo& call);
    void GetClusterSize(XtraCallInfo& call);
    void SetUserData(XtraCallInfo& call);
    void GetUserData(XtraCallInfo& call);
    void GetBlockVersion(XtraCallInfo& call);

    FilePatchTable m_files;
};

} // namespace quendra
