/*
 * Checks how the settings store carries values between the registry and the program's state. A
 * test fills the device manager state and the frame state, or writes registry values by hand, lets
 * the store save, load or migrate, and then looks at the other side. The fixture owns one registry
 * and a store built on it, so whatever a test puts into the registry is what the store sees next.
 * The tests cover the full round trip, the fallback to defaults, the rotation kept as a
 * quaternion, the migration of old names, and work without a device manager.
 */
#include "Marovindle/Frame/SettingsStore.h"

#include "Direct3DUtil/Device3DManagerState.h"
#include "Platform/Math.h"
#include "Platform/TextCodec.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using namespace Application;
using Direct3DUtil::CDevice3DManagerState;

namespace {

// Each test gets a new fixture, so registry, state and frame start from their defaults and nothing
// passes from one test to the next.
class SettingsStoreTest : public testing::Test {
protected:
    // Bundles pointers, not copies: the objects passed in must outlive the store call. pState may
    // be null, which stands for a missing device manager. The toon folder is the fixture's own in
    // every call, so a test changes it by assigning toonFolder before it saves.
    SSettingsTargets Targets(CDevice3DManagerState* pState, SMainFrameState& frameState) {
        SSettingsTargets targets;
        targets.state = pState;
        targets.frame = &frameState;
        targets.sharedToonTexturePath = &toonFolder;
        return targets;
    }
    // The status is dropped here; a test that needs the code calls the store directly, as the
    // migration test does.
    BOOL Load(CDevice3DManagerState* pState, SMainFrameState& frameState) {
        CStatus status;
        return store.LoadValues(Targets(pState, frameState), &status);
    }
    BOOL Save(CDevice3DManagerState* pState, SMainFrameState& frameState) {
        CStatus status;
        return store.Save(Targets(pState, frameState), &status);
    }

    Platform::CRegistry registry;
    // Must stay declared after registry: members are constructed in the order of their
    // declaration, and the store is built from it. Tests later assign a new CRegistry to the same
    // member, which empties it under the store without rebuilding the store.
    CSettingsStore store{registry};
    CDevice3DManagerState state;
    SMainFrameState frame;
    CString toonFolder;
};

// Every value away from its default, within its range.
void ChangeEveryValue(CDevice3DManagerState& state, SMainFrameState& frame) {
    // The getters return references, and those of the physics settings return pointers, so these
    // assignments write straight into the caller's state.
    state.GetNoneVRMode() = 1;
    state.GetRenderBone() = 1;
    state.GetEnablePhysics() = 0;
    state.GetEnableIK() = 0;
    state.GetEnableIKWhileMotionPlay() = 0;
    state.GetFrameRate() = 30;
    state.GetMeasureFrameRate() = 0;
    state.GetAutoAdjustIKBoneToTarget() = 1;
    state.GetBoneRigidBodySyncInterval() = 29;
    PhysicsUtil::CBulletWorldSettings& physics = state.GetPhysicsSettings();
    *physics.GetRenderImagePanel() = 0;
    *physics.GetRenderImagePanelCloser() = 0;
    *physics.GetRenderImagePanelFacing() = 0;
    *physics.GetRenderBoneRigidBody() = 1;
    *physics.GetRenderBoneJoint() = 1;
    *physics.GetRenderRigidBodyPMX() = 1;
    *physics.GetRenderJointPMX() = 1;
    *physics.GetBoneRestoreMode() = 3;
    *physics.GetUpdateBoneByBoneRigidBody() = 0;
    *physics.GetUpdateBoneByRigidBody() = 0;
    *physics.GetEnableBoneJoint() = 1;
    *physics.GetEffectiveRangeOfBoneRestration() = 7.5f;
    state.GetPelinoxMode() = 1;
    state.GetPelinoxPortNo() = 50000;
    state.GetPelinoxBitRate() = 12000;
    state.GetZoom() = 2.5f;
    // The components have a squared length of 0.01 + 0.04 + 0.09 + 0.81 = 0.95, so they are
    // normalized first; otherwise the matrix would not be a pure rotation and could not come back
    // the same from a quaternion.
    Platform::StoreFloat4x4(&state.GetPelinoxViewAdjustment(),
                            Platform::MatrixRotationQuaternion(
                                Platform::Vector4Normalize(Platform::VectorSet(0.1f, 0.2f, 0.3f, 0.9f))));
    frame.motionViewFilters = {1, 1, 1};
    *frame.settingValues.GetMotionRecInterval() = 17;
    *frame.settingValues.GetAutoSaveEnable() = 0;
    *frame.settingValues.GetAutoSaveInterval() = 60000;
    *frame.settingValues.GetAutoSavePath() = u"/home/ユーザー/保存";
    // Fits in 24 bits; 0x01000000 is already out of range and would load as the default.
    frame.backColor = 0x00123456;
    frame.unitOfMovementAdjust = 1;
    frame.unitOfMovementXY = 0.125f;
    frame.unitOfMovementZ = 3.25f;
    frame.unitOfRotation = 0.0125f;
    frame.subjectiveMode = 1;
}

TEST_F(SettingsStoreTest, EverySavedValueLoadsBack) {
    CDevice3DManagerState defaults;
    SMainFrameState defaultFrame;
    // The defaults are saved first as a baseline. If Save wrote nothing, both texts would be equal
    // and the round trip below would prove nothing.
    Save(&defaults, defaultFrame);
    const std::string savedDefaults = registry.Serialize();

    ChangeEveryValue(state, frame);
    toonFolder = u"/opt/toons";
    Save(&state, frame);
    const std::string saved = registry.Serialize();
    EXPECT_NE(saved, savedDefaults);

    // Loaded into fresh targets and saved again, every value is the same. The automatic-save values
    // are read by the application at its start and handed to the frame, not loaded here; the view
    // adjustment is compared as numbers, since the quaternion is made again from the matrix.
    CDevice3DManagerState loaded;
    SMainFrameState loadedFrame;
    ASSERT_TRUE(Load(&loaded, loadedFrame));
    // 60000 was saved, so the 0 shows that Load leaves this value alone.
    EXPECT_EQ(*loadedFrame.settingValues.GetAutoSaveInterval(), 0);
    // Without this copy the second Save would write other automatic-save values and the texts
    // would differ. It also replaces the loaded recording interval, whose loading is checked in
    // the last test.
    loadedFrame.settingValues = frame.settingValues;
    // A copy, because the next Save overwrites the registry and the first texts are still needed
    // for the comparison.
    const Platform::CRegistry first = registry;
    Save(&loaded, loadedFrame);
    for (const char16_t* name : {u"PelinoxViewAdjustmentX", u"PelinoxViewAdjustmentY",
                                 u"PelinoxViewAdjustmentZ", u"PelinoxViewAdjustmentW"}) {
        std::u16string before, after;
        ASSERT_TRUE(first.GetText(CSettingsStore::Section, name, &before));
        ASSERT_TRUE(registry.GetText(CSettingsStore::Section, name, &after));
        EXPECT_NEAR(CSettingsStore::ParseFloatText(before), CSettingsStore::ParseFloatText(after), 2e-7f);
        // Puts the first text back, so that a difference in the last digits, already accepted
        // above, does not break the exact comparison of the whole registry.
        registry.SetText(CSettingsStore::Section, name, before);
    }
    // Covers the values without naming them: one that Load skipped would have been saved again
    // with its default, and the texts would differ.
    EXPECT_EQ(registry.Serialize(), saved);
    EXPECT_EQ(loaded.GetFrameRate(), 30u);
    EXPECT_EQ(loaded.GetPelinoxPortNo(), 50000u);
    EXPECT_EQ(*loaded.GetPhysicsSettings().GetUpdateBoneByBoneRigidBody(), 0u);
    // ChangeEveryValue never sets this field; it follows from the device manager's values, and
    // stays 1 when there is no device manager.
    EXPECT_EQ(loadedFrame.physicsOperationEnabled, 0u);
    EXPECT_EQ(loadedFrame.backColor, 0x00123456u);
    EXPECT_FLOAT_EQ(loadedFrame.unitOfMovementZ, 3.25f);
    EXPECT_EQ(*loadedFrame.settingValues.GetAutoSavePath(), u"/home/ユーザー/保存");
    EXPECT_EQ(store.GetSharedToonTexturePath(), u"/opt/toons");
}

TEST_F(SettingsStoreTest, ValuesOutOfRangeTakeTheirDefaults) {
    using Check = std::function<float(const CDevice3DManagerState&, const SMainFrameState&)>;
    // One row is one stored value and what must be read after loading. The limits show in
    // neighbouring rows: a recording interval of 300 is kept, while 0 and 301 both give 5.
    const struct {
        const char16_t* name;
        // Chooses the registry type: true stores textValue and ignores number, false stores number
        // and leaves textValue null.
        bool text;
        uint32_t number;
        const char16_t* textValue;
        Check read;
        // Whole numbers are compared as floats too, which is exact up to 2^24 = 16777216, enough
        // for a 24-bit colour.
        float expected;
    } cases[] = {
        {u"FrameRate", false, 45, nullptr, [](auto& s, auto&) { return float(s.GetFrameRate()); }, 60},
        {u"FrameRate", false, 0, nullptr, [](auto& s, auto&) { return float(s.GetFrameRate()); }, 0},
        {u"MotionRecInterval", false, 0, nullptr,
         [](auto&, auto& f) { return float(*f.settingValues.GetMotionRecInterval()); }, 5},
        {u"MotionRecInterval", false, 301, nullptr,
         [](auto&, auto& f) { return float(*f.settingValues.GetMotionRecInterval()); }, 5},
        {u"MotionRecInterval", false, 300, nullptr,
         [](auto&, auto& f) { return float(*f.settingValues.GetMotionRecInterval()); }, 300},
        {u"PelinoxPortNo", false, 1024, nullptr, [](auto& s, auto&) { return float(s.GetPelinoxPortNo()); },
         59665},
        {u"PelinoxEncodeBitrate", false, 0, nullptr,
         [](auto& s, auto&) { return float(s.GetPelinoxBitRate()); }, 8000},
        {u"Pelinox", false, 2, nullptr, [](auto& s, auto&) { return float(s.GetPelinoxMode()); }, 0},
        {u"3DDisplayBackColor", false, 0x01000000, nullptr, [](auto&, auto& f) { return float(f.backColor); },
         float(AutomaticBackColor)},
        {u"3DDisplayBackColor", false, 0, nullptr, [](auto&, auto& f) { return float(f.backColor); }, 0},
        // A DWORD reads as a signed number: 0xFFFFFFFF is -1, below every range.
        {u"BoneRestoreMode", false, 0xFFFFFFFF, nullptr,
         [](auto& s, auto&) { return float(*s.GetPhysicsSettings().GetBoneRestoreMode()); }, 1},
        {u"UnitOfRotation", true, 0, u"0.5", [](auto&, auto& f) { return f.unitOfRotation; }, 0.01f},
        {u"UnitOfMovementXY", true, 0, u"abc", [](auto&, auto& f) { return f.unitOfMovementXY; }, 0.05f},
        {u"UnitOfMovementXY", true, 0, u"  0.2xyz", [](auto&, auto& f) { return f.unitOfMovementXY; }, 0.2f},
        {u"3DDisplayZoom", true, 0, u"nan", [](auto& s, auto&) { return s.GetZoom(); }, 1.0f},
        {u"3DDisplayZoom", true, 0, u"+2.50", [](auto& s, auto&) { return s.GetZoom(); }, 2.5f},
        // "abc" reads as 0.0, which this range accepts.
        {u"EffectiveRangeOfBoneRestration", true, 0, u"abc",
         [](auto& s, auto&) { return *s.GetPhysicsSettings().GetEffectiveRangeOfBoneRestration(); }, 0.0f},
        // A value of the other type counts as missing.
        {u"FrameRate", true, 0, u"30", [](auto& s, auto&) { return float(s.GetFrameRate()); }, 60},
    };
    for (const auto& c : cases) {
        // Only the value under test is stored, so one row cannot influence the next.
        registry = Platform::CRegistry();
        if (c.text)
            registry.SetText(CSettingsStore::Section, c.name, c.textValue);
        else
            registry.SetDword(CSettingsStore::Section, c.name, c.number);
        // Fresh targets, so that a value left from the row before cannot pass for a loaded one.
        CDevice3DManagerState loaded;
        SMainFrameState loadedFrame;
        Load(&loaded, loadedFrame);
        EXPECT_FLOAT_EQ(c.read(loaded, loadedFrame), c.expected) << Platform::Utf16ToUtf8(c.name);
    }
}

// Compares matrices rather than components, since a quaternion and its negation give the same
// matrix. The last sample, (0, -0.7071, 0, -0.7071), is the same quarter turn about Y as (0,
// 0.7071, 0, 0.7071), so either sign may be stored.
TEST_F(SettingsStoreTest, ViewAdjustmentKeepsItsRotation) {
    // Negative components, and their negated twin, which is the same rotation.
    for (const Platform::Float4 q :
         {Platform::Float4{-0.5f, -0.5f, 0.5f, -0.5f}, Platform::Float4{-0.1f, 0.3f, -0.2f, 0.927362f},
          Platform::Float4{0.0f, -0.70710678f, 0.0f, -0.70710678f}}) {
        const Platform::Matrix rotation =
            Platform::MatrixRotationQuaternion(Platform::Vector4Normalize(Platform::LoadFloat4(&q)));
        Platform::StoreFloat4x4(&state.GetPelinoxViewAdjustment(), rotation);
        Save(&state, frame);
        CDevice3DManagerState loaded;
        Load(&loaded, frame);
        Platform::Float4x4 expected;
        Platform::StoreFloat4x4(&expected, rotation);
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                EXPECT_NEAR(loaded.GetPelinoxViewAdjustment().m[row][column], expected.m[row][column], 1e-5f)
                    << q.x << " " << q.y << " " << q.z << " " << q.w;
    }
    // All components zero: the identity.
    for (const char16_t* name : {u"PelinoxViewAdjustmentX", u"PelinoxViewAdjustmentY",
                                 u"PelinoxViewAdjustmentZ", u"PelinoxViewAdjustmentW"})
        registry.SetText(CSettingsStore::Section, name, u"0.0");
    CDevice3DManagerState loaded;
    Load(&loaded, frame);
    Platform::Float4x4 identity;
    Platform::StoreFloat4x4(&identity, Platform::MatrixIdentity());
    // A zero quaternion has no length to divide by, so it needs a case of its own. The comparison
    // is byte for byte: even a -0.0 in place of 0.0 would fail.
    EXPECT_EQ(std::memcmp(&loaded.GetPelinoxViewAdjustment(), &identity, sizeof(identity)), 0);
}

TEST_F(SettingsStoreTest, MigrationRenamesOldValuesAndDropsTheSavedLayout) {
    registry.SetDword(CSettingsStore::Section, u"Version", 850);
    registry.SetDword(CSettingsStore::Section, u"RenderPhysicalBone", 1);
    registry.SetDword(CSettingsStore::WorkspaceKey, u"Layout", 7);
    // Shared by the calls below, each of which is expected to overwrite it.
    CStatus status;
    EXPECT_TRUE(store.Migrate(Targets(&state, frame), &status));
    EXPECT_EQ(status.GetStatus(), 0u);
    uint32_t value = 0;
    EXPECT_TRUE(registry.GetDword(CSettingsStore::Section, u"RenderBoneRigidBody", &value));
    EXPECT_EQ(value, 1u);
    // A rename moves the value: the new name holds the 1 and the old name is gone.
    EXPECT_EQ(registry.GetValueType(CSettingsStore::Section, u"RenderPhysicalBone"),
              Platform::ERegistryValueType::None);
    EXPECT_FALSE(registry.KeyExists(CSettingsStore::WorkspaceKey));

    // A current version whose old name holds text needs nothing.
    registry.SetText(CSettingsStore::Section, u"UpdateBoneByPhysicalBone", u"1");
    // The first migration deleted this key, so it is made again to see whether it survives.
    // Version is not set again either: this part runs on what the first call left, so the order of
    // the parts matters.
    registry.SetDword(CSettingsStore::WorkspaceKey, u"Layout", 7);
    EXPECT_TRUE(store.Migrate(Targets(&state, frame), &status));
    // Migrate returns true here as well; only the status tells that there was nothing to do.
    EXPECT_EQ(status.GetStatus(), StatusNop);
    EXPECT_TRUE(registry.KeyExists(CSettingsStore::WorkspaceKey));
    EXPECT_EQ(registry.GetValueType(CSettingsStore::Section, u"UpdateBoneByBoneRigidBody"),
              Platform::ERegistryValueType::None);

    // A first start has no version: the layout goes.
    registry = Platform::CRegistry();
    registry.SetDword(CSettingsStore::WorkspaceKey, u"Layout", 7);
    EXPECT_TRUE(store.Migrate(Targets(&state, frame), &status));
    EXPECT_FALSE(registry.KeyExists(CSettingsStore::WorkspaceKey));
    // Without a device manager there is nothing to migrate into.
    EXPECT_FALSE(store.Migrate(Targets(nullptr, frame), &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
}

TEST_F(SettingsStoreTest, WithoutDeviceManagerOnlyTheFrameValuesMove) {
    ChangeEveryValue(state, frame);
    Save(&state, frame);
    SMainFrameState loadedFrame;
    Load(nullptr, loadedFrame);
    // The default is 5, so the 17 was really loaded although the device manager is null.
    EXPECT_EQ(*loadedFrame.settingValues.GetMotionRecInterval(), 17);
    EXPECT_EQ(loadedFrame.physicsOperationEnabled, 1u);
    // Emptied so that the values found next can only come from the Save without a device manager.
    registry = Platform::CRegistry();
    Save(nullptr, frame);
    // The version is written only along with a device manager, while the frame's own values, such
    // as the unit of rotation, are written without one.
    EXPECT_EQ(registry.GetValueType(CSettingsStore::Section, u"Version"), Platform::ERegistryValueType::None);
    EXPECT_EQ(registry.GetValueType(CSettingsStore::Section, u"UnitOfRotation"),
              Platform::ERegistryValueType::Text);
    // No shared toon folder of the command manager: the stored one stays.
    registry.SetText(CSettingsStore::Section, u"SharedToonTexturePath", u"/kept");
    Save(nullptr, frame);
    // No Load runs in between: the store returns the path that was put into the registry directly.
    EXPECT_EQ(store.GetSharedToonTexturePath(), u"/kept");
}

} // namespace
