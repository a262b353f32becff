// The small record of settings the settings dialog edits and the main window keeps: the recording
// interval, the automatic save, the phone stream's bit rate and port, and the controller mapping.
// A copy takes every field, the mapping's state entries included.
#pragma once

#include "Platform/String.h"
#include "Settings/SettingsController.h"

#include <cstdint>

namespace Application {

class CSettingValues {
public:
    CSettingValues() = default;
    CSettingValues(const CSettingValues&) = default;
    CSettingValues& operator=(const CSettingValues&) = default;
    virtual ~CSettingValues() = default;

    virtual const int32_t* GetMotionRecInterval() const { return &m_motionRecInterval; }
    virtual const uint32_t* GetAutoSaveEnable() const { return &m_autoSaveEnable; }
    virtual const int32_t* GetAutoSaveInterval() const { return &m_autoSaveInterval; }
    virtual const CString* GetAutoSavePath() const { return &m_autoSavePath; }
    virtual const int32_t* GetPelinoxEncodeBitrate() const { return &m_pelinoxEncodeBitrate; }
    virtual const int32_t* GetPelinoxPortNo() const { return &m_pelinoxPortNo; }
    virtual const Settings::CSettingsController* GetControllerSettings() const { return &m_controller; }
    virtual int32_t* GetMotionRecInterval() { return &m_motionRecInterval; }
    virtual uint32_t* GetAutoSaveEnable() { return &m_autoSaveEnable; }
    virtual int32_t* GetAutoSaveInterval() { return &m_autoSaveInterval; }
    virtual CString* GetAutoSavePath() { return &m_autoSavePath; }
    virtual int32_t* GetPelinoxEncodeBitrate() { return &m_pelinoxEncodeBitrate; }
    virtual int32_t* GetPelinoxPortNo() { return &m_pelinoxPortNo; }
    virtual Settings::CSettingsController* GetControllerSettings() { return &m_controller; }

private:
    int32_t m_motionRecInterval = 0;
    uint32_t m_autoSaveEnable = 0;
    int32_t m_autoSaveInterval = 0;
    CString m_autoSavePath;
    int32_t m_pelinoxEncodeBitrate = 0;
    int32_t m_pelinoxPortNo = 0;
    Settings::CSettingsController m_controller;
};

} // namespace Application
