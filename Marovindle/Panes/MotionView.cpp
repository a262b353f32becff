/*
 * Joins a list of key-frame strips, the ruler in its header and a row of frame controls into one
 * timeline that stays on one current frame. RebuildMotionItems makes the rows from a model and
 * fills in keys, statuses and columns; the narrower updates keep the rows and resolve each one to
 * its kind and track. Frame changes asked for here go to the manager, and SetCurrentFrame brings
 * strips, ruler, slider and counter into line. Mouse input comes in as list and ruler
 * notifications, button signals and filtered events. The held step button and the key drag keep
 * state that has to be cleared when they end.
 */
#include "Marovindle/Panes/MotionView.h"

#include "Direct3DUtil/Device3DWorldMotion.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Panes/MotionViewNavigation.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <span>
#include <vector>

namespace Application {

namespace {

// Bottom row: play button, frame edit, two buttons, the slider, two buttons.
constexpr int PlayWidth = 50;
// With PlayWidth this makes 180, the literal offset at which AdjustLayout starts the buttons, so
// the widths and the offsets there have to change together.
constexpr int FrameEditWidth = 130;
constexpr int StepWidth = 20;

// The rows whose names the name column is made wide enough for.
constexpr int32_t NamesFitted = 20;

} // namespace

// The selection is given functions rather than pointers because the list, the ruler and the strips
// do not exist yet: each call looks up the ones in place at that moment, and a missing ruler
// arrives as null.
CMotionView::CMotionView(CMarovindleMan& manager, QWidget* parent)
    : QWidget(parent), m_manager(manager),
      m_selection([this] { return static_cast<CMotionTimeBarData*>(GetRuler()); },
                  [this](std::vector<CMotionControlData*>& strips, CStatus* pStatus) {
                      return GetStrips(strips, pStatus);
                  }),
      m_modifiers([] { return QGuiApplication::queryKeyboardModifiers(); }),
      m_mouseButtons([] { return QGuiApplication::mouseButtons(); }) {}

CMotionView::~CMotionView() {
    if (m_repeatTimer)
        killTimer(m_repeatTimer);
}

CMarovindleDoc* CMotionView::Document() const {
    return m_manager.GetActiveDocumentOrNull();
}

bool CMotionView::HasMainFrame() const {
    return m_manager.GetMainFrameOrNull() != nullptr;
}

BOOL CMotionView::Create(CStatus* pStatus) {
    // Static because the list is handed their addresses, which stay valid however long a list
    // lives.
    static CWndControlClass strips(&CreateWndControl<CMotionControl>);
    static CWndControlClass rulers(&CreateWndControl<CMotionTimeBar>);
    m_list = new CListViewWithControl(this);
    m_list->SetRowControlClass(&strips);
    m_list->SetHeaderControlClass(&rulers);
    m_list->GetListFontHeight() = 10;
    m_list->GetHeaderFontHeight() = 12;
    if (!m_list->Create(u"モーション", WS_CHILD | WS_VISIBLE, RECT{0, 0, width(), height()}, this,
                        MotionViewListId))
        return ErrorReturn(pStatus, StatusFailed);
    CStatus status;
    // A failed column setup does not fail Create: its status is local and the view goes on with
    // the columns it has.
    if (!m_list->SetColumn(0, u"名前", 1, 12, LVCFMT_LEFT, &status) ||
        !m_list->InsertColumn(1, u"ステータス", 1, 12, LVCFMT_CENTER, &status))
        PassThrough(&status);
    // Long bone names and status texts need wider columns than their shares.
    m_list->SetColumnsResizable(1);
    // The list waits for the answer, so OnNotify's result is written back through the reference
    // before the signal returns.
    connect(m_list, &CChildWindow::notify, this,
            [this](NMHDR& record, qintptr& result) { result = OnNotify(record); });
    // The key drag needs the mouse events that arrive at the list's viewport; eventFilter takes
    // them while a drag runs.
    m_list->GetListHwnd()->viewport()->installEventFilter(this);
    // AdjustLayout tests only the list and the toolbar before it uses the buttons, the slider and
    // the frame edit, so all of them have to exist before it runs.
    CreateControls();
    SetCurrentFrame(0);
    AdjustLayout();
    return SuccessReturn(pStatus);
}

// Listens to pressed and released rather than clicked, as the action runs at the press and repeats
// while the button is held.
QPushButton* CMotionView::MakeStepButton(uint32_t id, const char* text) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    // Keeps the keyboard focus where it was when a button is pressed.
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QPushButton::pressed, this, [this, id] { OnStepButtonPressed(id); });
    connect(button, &QPushButton::released, this, [this, id] { OnStepButtonReleased(id); });
    return button;
}

void CMotionView::CreateControls() {
    m_toolBar = new QToolBar(this);
    m_toolBar->setMovable(false);
    m_toolBar->setIconSize(QSize(16, 16));
    QAction* refresh = m_toolBar->addAction(style()->standardIcon(QStyle::SP_BrowserReload),
                                            QStringLiteral("モーションビュー表示更新"));
    connect(refresh, &QAction::triggered, this, [this] { OnCommand(CommandMotionViewRefresh); });

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setPageStep(10);
    // The signal also comes when the range or the value is set from code; OnSliderMoved tells
    // those apart by m_updatingSlider.
    connect(m_slider, &QSlider::valueChanged, this, &CMotionView::OnSliderMoved);
    // The two signals form a pair: a press that never got its release would leave the rigid bodies
    // suspended, which is why EndMouseGesture lets the slider go.
    connect(m_slider, &QSlider::sliderPressed, this, [this] { emit suspendBoneRigidBodies(true); });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { emit suspendBoneRigidBodies(false); });

    m_frameEdit = new QLineEdit(this);
    m_frameEdit->setAlignment(Qt::AlignCenter);
    m_frameEdit->installEventFilter(this);

    m_playButton = new QToolButton(this);
    m_playButton->setCheckable(true);
    m_playButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    // Unlike toggled, clicked does not fire when the check state is set from code, so showing the
    // playing state asks for no command.
    connect(m_playButton, &QToolButton::clicked, this, [this] { emit commandRequested(MotionViewPlayId); });

    m_stepButtons[0] = MakeStepButton(MotionViewStepBackId, "<");
    m_stepButtons[1] = MakeStepButton(MotionViewStepForwardId, ">");
    m_stepButtons[2] = MakeStepButton(MotionViewPreviousKeyId, ".<");
    m_stepButtons[3] = MakeStepButton(MotionViewNextKeyId, ">.");
}

QPushButton* CMotionView::GetButton(uint32_t id) const {
    if (id < MotionViewStepBackId || id > MotionViewNextKeyId)
        return nullptr;
    // Relies on the four ids being consecutive in the order in which CreateControls fills the
    // array: step back, step forward, previous key, next key.
    return m_stepButtons[id - MotionViewStepBackId];
}

// Null until the list has its header control, and also when that control is not a CMotionTimeBar,
// so callers have to test the result.
CMotionTimeBar* CMotionView::GetRuler() const {
    if (!m_list || !m_list->GetHeaderControl())
        return nullptr;
    return dynamic_cast<CMotionTimeBar*>(m_list->GetHeaderControl()->GetWnd());
}

// The reason for a missing strip is dropped here; callers that have to report it use GetRowControl
// with their own status.
CMotionControl* CMotionView::GetStrip(int32_t row) const {
    CStatus status;
    return m_list ? GetRowControl<CMotionControl>(*m_list, row, &status) : nullptr;
}

// Counts the row controls rather than the list's items, as the loops over rows need a strip for
// each number.
int32_t CMotionView::RowCount() const {
    return m_list ? static_cast<int32_t>(m_list->GetRowControls().GetCount()) : 0;
}

void CMotionView::AdjustLayout() {
    if (!m_list || !m_toolBar)
        return;
    // A resize can come before Create has made the controls, hence the test above; Create runs the
    // layout itself once they are there.
    const QRect client = rect();
    // QRect's right and bottom name the last pixel inside, so one is added to get the outer edges.
    const int l = client.left(), t = client.top(), r = client.right() + 1, b = client.bottom() + 1;
    const int h = m_toolBar->sizeHint().height();
    m_toolBar->setGeometry(l, t, r - l, h);
    // The toolbar's height serves for the bottom row too: a view 600 high with a toolbar of 24
    // leaves 552 for the list. Very low views get a list of height 0 rather than a negative one.
    m_list->setGeometry(l, t + h, r - l, std::max(0, b - t - 2 * h));
    const int bottom = b - h;
    m_playButton->setGeometry(l, bottom, PlayWidth, h);
    m_frameEdit->setGeometry(l + PlayWidth, bottom, FrameEditWidth, h);
    GetButton(MotionViewPreviousKeyId)->setGeometry(l + 180, bottom, StepWidth, h);
    GetButton(MotionViewStepBackId)->setGeometry(l + 200, bottom, StepWidth, h);
    // 220 pixels are taken on the left and two buttons of 20 on the right, together 260: a view
    // 600 wide leaves the slider 340.
    m_slider->setGeometry(l + 220, bottom, std::max(0, r - l - 260), h);
    GetButton(MotionViewStepForwardId)->setGeometry(r - 40, bottom, StepWidth, h);
    GetButton(MotionViewNextKeyId)->setGeometry(r - 20, bottom, StepWidth, h);
    CStatus status;
    m_list->RecalcLayout(0, &status);
    // The new layout can change the size of the strips and so their scroll origin; setting the
    // same frame again scrolls strips and ruler to match.
    SetCurrentFrame(m_currentFrame);
}

void CMotionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    AdjustLayout();
}

// Rows ------------------------------------------------------------------------------------------

BOOL CMotionView::ResolveRow(int32_t row, uint32_t& kind, uint32_t& track, CStatus* pStatus) const {
    // A list row carries its group's index in iGroupId and its element in lParam, as FillList
    // stored them; m_rows turns that pair into a kind and a track.
    LVITEMW item;
    if (!m_list->GetRowItem(row, item, pStatus))
        return PassThrough(pStatus);
    const SMotionViewRow key{static_cast<uint32_t>(item.iGroupId), static_cast<uint32_t>(item.lParam), {}};
    if (!m_rows.ResolveRow(key, kind, track, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CMotionView::ForEachStrip(const std::function<void(int32_t, CMotionControl&)>& visit,
                               CStatus* pStatus) const {
    // Stops at the first row without a strip. Rows visited before it keep what the visitor did, so
    // a caller that gets 0 can be left with some strips changed.
    for (int32_t row = 0; row < RowCount(); ++row) {
        CMotionControl* strip = GetRowControl<CMotionControl>(*m_list, row, pStatus);
        if (!strip)
            return PassThrough(pStatus);
        visit(row, *strip);
    }
    return SuccessReturn(pStatus);
}

BOOL CMotionView::FillList(CStatus* pStatus) {
    const auto& groups = m_rows.GetDisplayGroups();
    for (uint32_t g = 0; g < groups.GetCount(); ++g) {
        LVGROUP group;
        // The group's index in m_rows is its id in the list; ResolveRow and GetMotionItem read it
        // back from the rows to find the group again.
        group.iGroupId = static_cast<int32_t>(g);
        group.header = CString(groups.GetAt(g)->GetName().GetText());
        m_list->InsertGroup(static_cast<int32_t>(g), &group);
    }
    const auto& rows = m_rows.GetRows();
    for (uint32_t i = 0; i < rows.GetCount(); ++i) {
        const SMotionViewRow& row = *rows.GetAt(i);
        if (m_list->InsertRow(row.text, row.element, -1, static_cast<int32_t>(row.group)) < 0)
            return ErrorReturn(pStatus, StatusFailed);
    }
    m_list->EnableGroupView(1);
    return m_list->RecalcLayout(1, pStatus);
}

// Throws all rows away and makes them anew, so strip pointers and row numbers taken before the
// call are no longer good. The return value is 0 when any stage fails.
BOOL CMotionView::RebuildMotionItems(const DocData::CDocModel* pModel, uint32_t frame, CStatus* pStatus) {
    // Rows for the model shown already (after an undo or a redo) stay where the user had them.
    const bool sameModel = pModel && pModel == m_shownModel;
    // Has to be taken before the rows are deleted, since the marks are read from the strips
    // themselves.
    const SRowsInView before = sameModel ? GetRowsInView() : SRowsInView{};
    m_shownModel = pModel;
    m_list->DeleteAllRows();
    // Groups are made anew with the rows: another model's groups have other headers.
    m_list->RemoveAllGroups();
    m_rows.Clear();
    if (!pModel || !pModel->GetMotions().HasKeyFrames()) {
        // No rows; the counter still shows the frame the document is at, which a model without a
        // motion does not change.
        m_currentFrame = 0;
        m_lastFrame = 0;
        // AllFrames makes SetCurrentFrame ask the document for its frame; without a document the 0
        // set above stands.
        SetCurrentFrame(AllFrames);
        return SuccessReturn(pStatus);
    }
    // Any value from MaxTimelineFrame up leaves the current frame as it was.
    if (frame < MaxTimelineFrame)
        m_currentFrame = frame;
    m_lastFrame = pModel->GetMotions().GetLastFrame();
    // Hidden while it fills, so that no row paints before all are in place; a failure leaves it so.
    m_list->hide();
    // The order matters: the strips exist only after FillList, the keys and statuses are put into
    // them, and LoadAllRowKeys would start another rebuild if m_rows had no groups yet.
    if (!m_rows.Rebuild(*pModel, *m_pFilters, pStatus) || !FillList(pStatus) ||
        !LoadAllRowKeys(pModel, pStatus) || !UpdateAllRowStatus(pModel, pStatus))
        return PassThrough(pStatus);
    // Names and statuses readable from the start: the name column as wide as the first names ask,
    // the status column as its widest text.
    m_list->FitColumnToTexts(0, NamesFitted);
    m_list->FitColumnToTexts(1, RowCount());
    // New strips know nothing of the current frame; this gives them their first frame and current
    // column and refreshes the slider and the counter.
    SetCurrentFrame(m_currentFrame);
    m_list->show();
    if (sameModel)
        KeepRowsInView(before);
    // Selections made on the old rows do not carry over, even when the same model is shown again.
    ClearAllSelection();
    return SuccessReturn(pStatus);
}

// Takes the scroll position and, for each kind and track, a flat list of the row's marks that can
// be compared at once. Keys at 0 and 30 with an enable key at 10 whose state is 1 give 0, 30,
// 0xFFFFFFFF, 10, 1. Kind and track serve as the key because row numbers can differ after a
// rebuild. Rows after a failure are simply missing.
CMotionView::SRowsInView CMotionView::GetRowsInView() {
    SRowsInView rows;
    rows.scroll = m_list->GetListHwnd()->verticalScrollBar()->value();
    CStatus status;
    ForEachElementRow(
        [&](int32_t, CMotionControl& strip, uint32_t kind, uint32_t track, CStatus* pRowStatus) {
            std::vector<uint32_t>& marks = rows.marks[{kind, track}];
            for (const CMotionKeyFrame& key :
                 std::span(strip.GetKeyFrames().GetBegin(), strip.GetKeyFrames().GetCount()))
                marks.push_back(key.frame);
            // The enable keys after a mark that no frame reaches.
            marks.push_back(0xFFFFFFFF);
            for (const CMotionKeyEnable& key :
                 std::span(strip.GetEnableKeys().GetBegin(), strip.GetEnableKeys().GetCount())) {
                marks.push_back(key.frame);
                marks.push_back(key.on);
            }
            return SuccessReturn(pRowStatus);
        },
        &status);
    return rows;
}

// Puts the old scroll position back, then looks for the first row whose marks differ from before,
// so that the effect of an undo or a redo is on screen.
void CMotionView::KeepRowsInView(const SRowsInView& before) {
    CControlParentListCtrl& list = *m_list->GetListHwnd();
    // The rows are laid out anew before the scroll range takes the old position.
    list.doItemsLayout();
    list.verticalScrollBar()->setValue(before.scroll);
    const SRowsInView after = GetRowsInView();
    for (int32_t row = 0; row < RowCount(); ++row) {
        uint32_t kind = 0, track = 0;
        CStatus status;
        if (!ResolveRow(row, kind, track, &status))
            continue;
        const auto was = before.marks.find({kind, track});
        const auto is = after.marks.find({kind, track});
        // A row found in just one of the two snapshots, such as a track that is new, counts as
        // changed.
        if (was != before.marks.end() && is != after.marks.end() && was->second == is->second)
            continue;
        QRect bounds;
        // A row that is only partly in view is left where it is.
        if (!list.GetItemBounds(row, bounds) || !list.viewport()->rect().intersects(bounds))
            list.EnsureRowVisible(row);
        // Only the first changed row is brought into view; going on would scroll away from it
        // again.
        return;
    }
}

// Bone rows take their marks from bone keys and their enable keys from IK keys, morf rows have
// marks only, and the model row has enable keys only. Both lists are gathered in local arrays and
// moved into the strip once complete, so a failure halfway leaves the strip's old keys in place.
BOOL CMotionView::LoadRowKeys(const DocData::CDocModel& model, CMotionControl& strip, uint32_t kind,
                              uint32_t track, CStatus* pStatus) {
    const auto& motions = model.GetMotions();
    CMotionKeyFrames keys;
    CMotionKeyEnables enables;
    const auto addKeys = [&](const auto& source) {
        for (uint32_t i = 0; i < source.GetCount(); ++i) {
            if (!keys.Add(CMotionKeyFrame{source.GetAt(i)->GetFrame(), 0}, nullptr, pStatus))
                return false;
        }
        return true;
    };
    const auto addEnables = [&](const auto& source, auto on) {
        for (uint32_t i = 0; i < source.GetCount(); ++i) {
            if (!enables.Add(CMotionKeyEnable{source.GetAt(i)->GetFrame(), on(*source.GetAt(i)), 0}, nullptr,
                             pStatus))
                return false;
        }
        return true;
    };
    bool loaded = true;
    if (kind == MotionElementBone && track < motions.GetBoneTracks().GetCount()) {
        const auto& bone = *motions.GetBoneTracks().GetAt(track);
        loaded = addKeys(bone.GetBoneKeys()) &&
                 addEnables(bone.GetIKKeys(), [](const DocData::CVMDMotionIK& k) { return k.GetEnabled(); });
    } else if (kind == MotionElementMorf && track < motions.GetMorfTracks().GetCount()) {
        loaded = addKeys(motions.GetMorfTracks().GetAt(track)->GetKeys());
    } else if (kind == MotionElementModel) {
        loaded = addEnables(motions.GetModelTrack().GetKeys(),
                            [](const DocData::CVMDMotionModel& k) { return k.GetVisible(); });
    } else {
        // An unknown kind or a track index past the end counts as success and leaves the strip's
        // keys untouched.
        return SuccessReturn(pStatus);
    }
    if (!loaded)
        return PassThrough(pStatus);
    // Both lists are replaced whatever the kind, so the one a kind does not fill becomes empty.
    strip.GetKeyFrames() = std::move(keys);
    strip.GetEnableKeys() = std::move(enables);
    strip.update();
    return SuccessReturn(pStatus);
}

// Like ForEachStrip, but it resolves each row first and lets the visitor end the walk by returning
// 0, in which case the visitor must have put the reason into the status it was given.
BOOL CMotionView::ForEachElementRow(const ElementRowVisit& visit, CStatus* pStatus) {
    for (int32_t row = 0; row < RowCount(); ++row) {
        uint32_t kind = 0, track = 0;
        CMotionControl* strip = GetStrip(row);
        if (!strip)
            return ErrorReturn(pStatus, StatusFailed);
        if (!ResolveRow(row, kind, track, pStatus) || !visit(row, *strip, kind, track, pStatus))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

// When the rows have to be made first, the rebuild loads keys and statuses by itself, so its
// result is returned directly.
BOOL CMotionView::LoadAllRowKeys(const DocData::CDocModel* pModel, CStatus* pStatus) {
    if (!pModel)
        return ErrorReturn(pStatus, StatusBadArgument);
    // The rows were built while the model had no motion (no groups at all): the keys an edit gave it,
    // pasted or inserted, need their rows first.
    if (m_rows.GetDisplayGroups().GetCount() == 0 && pModel->GetMotions().HasKeyFrames())
        return RebuildMotionItems(pModel, AllFrames, pStatus);
    return ForEachElementRow(
        [&](int32_t, CMotionControl& strip, uint32_t kind, uint32_t track, CStatus* pRowStatus) {
            // One row that cannot load is not the end of the others.
            CStatus loadStatus;
            // Only a fatal code ends the walk; after any other failure the strip keeps the keys it
            // had.
            if (!LoadRowKeys(*pModel, strip, kind, track, &loadStatus) && IsFatalCode(loadStatus.GetStatus()))
                return ErrorReturn(pRowStatus, loadStatus.GetStatus());
            return SuccessReturn(pRowStatus);
        },
        pStatus);
}

BOOL CMotionView::UpdateAllRowStatus(const DocData::CDocModel* pModel, CStatus* pStatus) {
    if (!pModel)
        return ErrorReturn(pStatus, StatusBadArgument);
    return ForEachElementRow(
        [&](int32_t row, CMotionControl& strip, uint32_t kind, uint32_t track, CStatus* pRowStatus) {
            SMotionRowStatus rowStatus;
            CStatus status;
            // A row whose status cannot be found stays as it is, and the walk goes on.
            if (!CMotionViewRows::GetRowStatus(*pModel, kind, track, m_ikCheckEnabled, rowStatus, &status))
                return SuccessReturn(pRowStatus);
            m_list->SetItemText(row, 1, rowStatus.text);
            strip.SetEditable(rowStatus.editable);
            // A row without a match gets its status text and its editable flag only; its check box
            // and marks are not touched.
            if (!rowStatus.matched)
                return SuccessReturn(pRowStatus);
            strip.SetHasData(rowStatus.hasData);
            strip.ShowCheckButton(rowStatus.showCheck);
            // The check state is set only for strips that show the box, so a hidden box keeps its
            // last state.
            if (rowStatus.showCheck) {
                strip.EnableCheckButton(rowStatus.enableCheck);
                strip.SetCheck(rowStatus.check);
            }
            strip.SetMarkCurrentKey(rowStatus.markCurrentKey);
            strip.SetMarkCurrentEnable(rowStatus.markCurrentEnable);
            return SuccessReturn(pRowStatus);
        },
        pStatus);
}

// The lighter companion of UpdateAllRowStatus: texts, check boxes and editable flags stay as they
// are, and only the two change marks are compared and set.
BOOL CMotionView::UpdateAllRowChangeMarks(const DocData::CDocModel* pModel, CStatus* pStatus) {
    if (!pModel)
        return ErrorReturn(pStatus, StatusBadArgument);
    return ForEachElementRow(
        [&](int32_t, CMotionControl& strip, uint32_t kind, uint32_t track, CStatus* pRowStatus) {
            SMotionRowStatus rowStatus;
            CStatus status;
            if (!CMotionViewRows::GetRowStatus(*pModel, kind, track, m_ikCheckEnabled, rowStatus, &status) ||
                !rowStatus.matched)
                return SuccessReturn(pRowStatus);
            // Only changed marks are set, so unchanged strips do not repaint.
            if (strip.GetMarkCurrentKey() != rowStatus.markCurrentKey)
                strip.SetMarkCurrentKey(rowStatus.markCurrentKey);
            if (strip.GetMarkCurrentEnable() != rowStatus.markCurrentEnable)
                strip.SetMarkCurrentEnable(rowStatus.markCurrentEnable);
            return SuccessReturn(pRowStatus);
        },
        pStatus);
}

BOOL CMotionView::UpdateModelRow(const DocData::CDocModel* pModel, CStatus* pStatus) {
    if (!pModel)
        return ErrorReturn(pStatus, StatusBadArgument);
    const auto& groups = m_rows.GetDisplayGroups();
    // The model's row is looked up as element 0 of group 0, so the first group has to be the
    // model's; otherwise the lookup would change another row.
    if (groups.GetCount() == 0 || groups.GetAt(0)->GetSpecial() != MotionGroupModel)
        return ErrorReturn(pStatus, StatusFailed);
    const int32_t row = m_list->FindRow(0, 0, pStatus);
    CMotionControl* strip = row >= 0 ? GetStrip(row) : nullptr;
    if (!strip)
        return PassThrough(pStatus);
    m_list->SetItemText(row, 0, CMotionViewRows::GetModelRowText(*pModel));
    strip->SetCheck(pModel->GetVisible());
    strip->SetMarkCurrentEnable(pModel->GetVisibleDiffers());
    return SuccessReturn(pStatus);
}

BOOL CMotionView::GetMotionItem(int32_t row, CMotionItem& out, CStatus* pStatus) const {
    if (row < 0 || row >= RowCount())
        return ErrorReturn(pStatus, StatusOutOfRange);
    LVITEMW item;
    if (!m_list->GetRowItem(row, item, pStatus))
        return ErrorReturn(pStatus, StatusWrongState);
    const auto& groups = m_rows.GetDisplayGroups();
    // A negative group id turns into a very large unsigned number here and so fails the range test
    // below.
    const auto group = static_cast<uint32_t>(item.iGroupId);
    const auto element = static_cast<uint32_t>(item.lParam);
    if (group >= groups.GetCount() || element >= groups.GetAt(group)->GetElements().GetCount())
        return ErrorReturn(pStatus, StatusWrongState);
    const auto& chosen = *groups.GetAt(group)->GetElements().GetAt(element);
    out.groupKind = groups.GetAt(group)->GetSpecial();
    out.elementKind = chosen.GetKind();
    out.trackIndex = chosen.GetIndex();
    const CMotionControl* strip = GetStrip(row);
    // A row without a strip is reported as unchecked instead of failing the call.
    out.checkState = strip ? strip->GetCheck() : 0;
    return SuccessReturn(pStatus);
}

// Current frame ---------------------------------------------------------------------------------

void CMotionView::SetCurrentFrame(uint32_t frame) {
    CMarovindleDoc* document = Document();
    // AllFrames stands for the document's own frame. Without a main window or a document it stays
    // AllFrames, and the test below then keeps m_currentFrame.
    if (frame == AllFrames && HasMainFrame() && document)
        document->GetCurrentFrame(frame);
    if (frame != AllFrames)
        m_currentFrame = frame;
    uint32_t maximum = 0;
    m_lastFrame = 0;
    if (HasMainFrame() && document) {
        // Two different ends: the counter shows the model's last frame, while the slider runs to
        // the document's. Without a document both are 0.
        document->GetModelLastFrame(m_lastFrame);
        document->GetLastFrame(maximum);
    }
    if (m_slider) {
        // Both calls below can emit valueChanged; without the flag OnSliderMoved would take it for
        // the user's move and send the frame to the manager again.
        m_updatingSlider = true;
        // The range comes before the value because a slider clamps its value to the range in
        // force.
        m_slider->setRange(0, static_cast<int>(std::min(maximum, MaxTimelineFrame)));
        m_slider->setValue(static_cast<int>(m_currentFrame));
        m_updatingSlider = false;
    }
    CStatus status;
    // A failed scroll does not keep the counter and the controls from being updated.
    if (!ScrollRowsToFrame(m_currentFrame, &status))
        PassThrough(&status);
    UpdateFrameCounterText();
    EnableFrameControls();
}

// Run with every frame change, as playback and recording make one as they start and end: while
// either runs the controls' clicks do nothing (GetCommandState), and they look it.
void CMotionView::EnableFrameControls() {
    const bool enabled = !IsPlayingOrRecording();
    if (m_frameEdit)
        m_frameEdit->setEnabled(enabled);
    for (QPushButton* button : m_stepButtons) {
        if (button)
            button->setEnabled(enabled);
    }
}

// Both numbers are padded to seven places, which is just enough for MaxTimelineFrame, so the text
// keeps its length from frame to frame.
void CMotionView::UpdateFrameCounterText() {
    if (m_frameEdit)
        m_frameEdit->setText(ToQString(CString::Formatted(u"%7u/%7u", m_currentFrame, m_lastFrame)));
}

// Giving the focus to the view is also what restores the counter: the edit's FocusOut reaches
// eventFilter, which rewrites the text. The text therefore has to be read before the focus moves.
BOOL CMotionView::ApplyFrameEditText(uint32_t& frame, CStatus* pStatus) {
    const std::u16string text = m_frameEdit ? FromQString(m_frameEdit->text()).Str() : std::u16string();
    // pStatus has to point to a status here, as its code is read below when the text was refused.
    const BOOL read = ReadTypedFrame(text, m_frameEdit && m_frameEdit->hasFocus(), frame, pStatus);
    // Text that is no number was entered all the same: it goes, and the edit shows the frame again.
    if (read || pStatus->GetStatus() == StatusBadData)
        setFocus();
    return read ? SuccessReturn(pStatus) : PassThrough(pStatus);
}

BOOL CMotionView::IsPlayingOrRecording() const {
    const CMarovindleDoc* document = Document();
    if (!HasMainFrame() || !document)
        return 0;
    const uint32_t state = *document->GetMotionState().GetState();
    return state == Direct3DUtil::CMotionState::Playing || state == Direct3DUtil::CMotionState::Recording;
}

BOOL CMotionView::ScrollRowsToFrame(uint32_t frame, CStatus* pStatus) {
    // Stays 0 by 0 without a list, and GetScrollOrigin is then asked with that size.
    SIZE cell{0, 0};
    if (m_list)
        m_list->GetControlCellSize(cell);
    uint32_t first = 0, column = 0;
    // Gives one origin for all strips and the ruler: the first frame, which can lie before frame
    // 0, and the column in which the current frame is drawn.
    GetScrollOrigin(cell.cx, cell.cy, frame, first, column);
    const BOOL playing = IsPlayingOrRecording();
    const BOOL allStrips = ForEachStrip(
        [&](int32_t, CMotionControl& strip) {
            strip.SetFirstFrame(first);
            strip.SetCurrentColumn(column);
            // Used only when GetEnableStateAt reports a state, so strips without one keep the
            // check they show.
            uint32_t on = 1;
            // During playback the IK and visibility boxes follow their keys.
            if (playing && strip.GetEnableStateAt(frame, on))
                strip.SetCheck(on);
        },
        pStatus);
    if (!allStrips)
        return PassThrough(pStatus);
    // The columns follow the rule of CMotionControlParam: a strip 21 high has columns 20 wide. For
    // strips lower than 2 the ruler is given 0 and measures by its own height.
    CMotionTimeBar* ruler = GetRuler();
    if (!ruler)
        return ErrorReturn(pStatus, StatusWrongState);
    // The ruler is lower than the rows: it takes their columns' width, so that it counts the frames
    // in the same columns as the strips.
    ruler->SetColumnWidth(cell.cy >= 2 ? static_cast<int32_t>(cell.cy) - 1 : 0);
    ruler->SetFirstFrame(first);
    return SuccessReturn(pStatus);
}

// A frame the manager refuses without a fatal code counts as success and leaves m_currentFrame
// unchanged; RunButtonAction compares the frame before and after to see whether anything moved.
BOOL CMotionView::MoveToFrame(uint32_t frame, CStatus* pStatus) {
    CStatus status;
    if (m_manager.SetCurrentFrame(frame, &status))
        m_currentFrame = frame;
    else if (IsFatalCode(status.GetStatus()))
        return ErrorReturn(pStatus, status.GetStatus());
    return SuccessReturn(pStatus);
}

BOOL CMotionView::Step(uint32_t n, bool forward, CStatus* pStatus) {
    if (!HasMainFrame())
        return ErrorReturn(pStatus, StatusWrongState);
    // 0 asks for the step size that goes with the modifier keys held now; any other number is
    // taken as it is.
    if (n == 0) {
        const Qt::KeyboardModifiers keys = m_modifiers();
        n = GetStepSize(keys & Qt::ControlModifier, keys & Qt::ShiftModifier);
    }
    uint32_t target = 0;
    // No target in that direction is not an error: the call succeeds and the frame stays.
    if (!GetStepTarget(m_currentFrame, n, forward, target))
        return SuccessReturn(pStatus);
    return MoveToFrame(target, pStatus);
}

BOOL CMotionView::StepFrameBackward(uint32_t n, CStatus* pStatus) {
    return Step(n, false, pStatus);
}

BOOL CMotionView::StepFrameForward(uint32_t n, CStatus* pStatus) {
    return Step(n, true, pStatus);
}

BOOL CMotionView::GetSelectedStrips(std::vector<const CMotionControlData*>& strips, CStatus* pStatus) const {
    for (const int32_t row : GetSelectedRows()) {
        const CMotionControl* strip = GetStrip(row);
        if (!strip)
            return ErrorReturn(pStatus, StatusFailed);
        strips.push_back(strip);
    }
    return SuccessReturn(pStatus);
}

// Looks only at the rows selected in the list, not at all strips.
BOOL CMotionView::JumpToPreviousKeyFrame(CStatus* pStatus) {
    if (!HasMainFrame())
        return ErrorReturn(pStatus, StatusWrongState);
    std::vector<const CMotionControlData*> rows;
    if (!GetSelectedStrips(rows, pStatus))
        return PassThrough(pStatus);
    return MoveToFrame(GetPreviousKeyFrame(rows, m_currentFrame), pStatus);
}

BOOL CMotionView::JumpToNextKeyFrame(CStatus* pStatus) {
    CMarovindleDoc* document = Document();
    if (!HasMainFrame() || !document)
        return ErrorReturn(pStatus, StatusWrongState);
    std::vector<const CMotionControlData*> rows;
    if (!GetSelectedStrips(rows, pStatus))
        return PassThrough(pStatus);
    uint32_t last = 0;
    document->GetModelLastFrame(last);
    const uint32_t target = GetNextKeyFrame(rows, m_currentFrame, last);
    // A target at or past the timeline's last frame is not moved to, and that too counts as
    // success.
    if (target >= MaxTimelineFrame)
        return SuccessReturn(pStatus);
    return MoveToFrame(target, pStatus);
}

// Selections ------------------------------------------------------------------------------------

BOOL CMotionView::GetStrips(std::vector<CMotionControlData*>& strips, CStatus* pStatus) const {
    return ForEachStrip([&](int32_t, CMotionControl& strip) { strips.push_back(&strip); }, pStatus);
}

// Returns a copy of the row numbers, so callers can change the list's selection while they walk
// through it.
std::vector<int32_t> CMotionView::GetSelectedRows() const {
    std::vector<int32_t> rows;
    // position is the list's own cursor: GetNextSelectedRow moves it on, and 0 ends the loop.
    for (int32_t position = m_list ? m_list->GetFirstSelectedRow() : 0; position;)
        rows.push_back(m_list->GetNextSelectedRow(position));
    return rows;
}

// The band is in screen coordinates, so each strip's rectangle is mapped to the screen before the
// two are compared.
BOOL CMotionView::SelectKeysInRect(const RECT& rect, CStatus* pStatus) {
    return m_selection.SelectKeysInBand(
        rect,
        [this](size_t row) {
            // The row numbers are positions in the list that GetStrips filled in row order, so
            // each one has a strip and the pointer needs no test.
            const CMotionControl* strip = GetStrip(static_cast<int32_t>(row));
            return ToRect(QRect(strip->mapToGlobal(QPoint(0, 0)), strip->size()));
        },
        pStatus);
}

BOOL CMotionView::ClearSelection(CStatus* pStatus) {
    return m_selection.ClearKeys(pStatus);
}

BOOL CMotionView::HasSelectedKeys(CStatus* pStatus) {
    return m_selection.HasSelectedKeys(pStatus);
}

BOOL CMotionView::GetSelectedKeysFrameRange(uint32_t& first, uint32_t& last, CStatus* pStatus) {
    return m_selection.GetSelectedFrameRange(first, last, pStatus);
}

BOOL CMotionView::SetVerticalSelectionFrom(uint32_t frame, CStatus* pStatus) {
    return m_selection.SetVerticalFrom(frame, pStatus);
}

BOOL CMotionView::SetVerticalSelectionTo(uint32_t frame, CStatus* pStatus) {
    return m_selection.SetVerticalTo(frame, pStatus);
}

BOOL CMotionView::GetVerticalSelectionRange(uint32_t& from, uint32_t& to, CStatus* pStatus) {
    return m_selection.GetVerticalRange(from, to, pStatus);
}

void CMotionView::ClearVerticalSelection() {
    CStatus status;
    m_selection.ClearVertical(&status);
}

BOOL CMotionView::GetHorizontalSelectionSource(uint32_t& row, CStatus* pStatus) {
    return m_selection.GetHorizontalSource(row, pStatus);
}

BOOL CMotionView::GetHorizontalSelectionTarget(uint32_t& row, CStatus* pStatus) {
    return CMotionViewSelection::GetHorizontalTarget(GetSelectedRows(), row, pStatus);
}

// Appends to out without emptying it first; on a failure the items added so far stay in it.
BOOL CMotionView::GetSelectedUnmatchedItems(MotionItems& out, CStatus* pStatus) {
    if (!HasMainFrame())
        return ErrorReturn(pStatus, StatusWrongState);
    for (const int32_t row : GetSelectedRows()) {
        CMotionItem item;
        if (!GetMotionItem(row, item, pStatus))
            return PassThrough(pStatus);
        // Rows of other groups are passed over silently, as is a model row, so a mixed selection
        // gives just its unmatched tracks.
        if (item.groupKind != MotionGroupUnmatched || item.elementKind == MotionRowModel)
            continue;
        if (!out.Add(item, nullptr, pStatus))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

// Copies the complete key lists of each row, whether the row or its keys are selected or not;
// nothing is filtered here.
BOOL CMotionView::GetSelectedKeyFrames(MotionRows& out, CStatus* pStatus) {
    for (int32_t row = 0; row < RowCount(); ++row) {
        CMotionControl* strip = GetStrip(row);
        if (!strip)
            return ErrorReturn(pStatus, StatusFailed);
        CMotionItem item;
        CStatus status;
        // A row that cannot be traced back to its element is left out without failing the call.
        if (!GetMotionItem(row, item, &status))
            continue;
        CMotionItemKeyFrames keys;
        keys.elementKind = item.elementKind;
        keys.trackIndex = item.trackIndex;
        keys.keyFrames = strip->GetKeyFrames();
        keys.enableKeys = strip->GetEnableKeys();
        out.Add(std::move(keys), nullptr, &status);
    }
    return SuccessReturn(pStatus);
}

void CMotionView::EnableFrameSlider(BOOL enable) {
    if (m_slider)
        m_slider->setEnabled(enable != 0);
}

void CMotionView::ClearAllSelection() {
    CStatus status;
    m_selection.ClearAll(&status);
}

void CMotionView::StepSelectedRow(bool forward) {
    const int32_t row = m_list->GetSelItem();
    const int32_t next = CMotionViewSelection::GetSteppedRow(row, RowCount(), forward);
    // A negative answer means that no row is to stay selected; the same number means there is
    // nothing to change.
    if (next == row)
        return;
    if (next < 0)
        m_list->DeselectRow(row);
    else
        m_list->SelectItem(next);
}

void CMotionView::SelectPreviousRow() {
    StepSelectedRow(false);
}

void CMotionView::SelectNextRow() {
    StepSelectedRow(true);
}

void CMotionView::SelectVertical() {
    CStatus status;
    m_selection.SelectVerticalAt(m_currentFrame, &status);
}

// The first selected row alone stays selected, its strip whole.
void CMotionView::SelectHorizontal() {
    CStatus status;
    m_selection.ClearAll(&status);
    const std::vector<int32_t> rows = GetSelectedRows();
    if (rows.empty())
        return;
    // The first entry is skipped because it is the row that stays selected.
    for (size_t i = 1; i < rows.size(); ++i)
        m_list->DeselectRow(rows[i]);
    m_selection.SelectRowWhole(static_cast<uint32_t>(rows.front()), &status);
}

// Commands --------------------------------------------------------------------------------------

void CMotionView::ToggleFilter(uint32_t& flag) {
    flag = flag ? 0 : 1;
    OnCommand(CommandMotionViewRefresh);
}

void CMotionView::OnCommand(uint32_t id) {
    switch (id) {
    case CommandHideInvalidData:
        return ToggleFilter(m_pFilters->hideInvalidData);
    case CommandHideNoData:
        return ToggleFilter(m_pFilters->hideNoData);
    case CommandDisplayOnlyModified:
        return ToggleFilter(m_pFilters->displayOnlyModified);
    // The rebuild is asked for through the main window and keeps the current frame. Without a main
    // window or an active model nothing happens now, and a filter just switched takes effect at
    // the next rebuild.
    case CommandMotionViewRefresh: {
        IMainFrame* frame = m_manager.GetMainFrameOrNull();
        CMarovindleDoc* document = Document();
        CStatus status;
        const DocData::CDocModel* model = document ? document->GetActiveModelConst(&status) : nullptr;
        if (frame && model)
            frame->RebuildMotionView(model, m_currentFrame, &status);
        return;
    }
    case CommandEditSelectHorizontal:
        return SelectHorizontal();
    case CommandEditSelectVertical:
        return SelectVertical();
    case CommandEditUnselect:
        // The command empties the clipboard too; nothing else that clears the selection does, as the
        // clipboard is all models' and documents' and outlives rebuilt rows.
        ClearAllSelection();
        m_manager.ClearClipboard();
        return;
    default:
        // Cut, copy, paste and the other edits are the main window's.
        emit commandRequested(id);
    }
}

// Answers whether a command can be used and whether it shows a check mark. The context menu asks
// it for each entry, and OnStepButtonPressed asks it before it acts.
CMotionView::SCommandState CMotionView::GetCommandState(uint32_t id) {
    CStatus status;
    switch (id) {
    case CommandHideInvalidData:
        // While only modified rows are displayed the two hide filters cannot be changed, but they
        // still show their own setting.
        return {!m_pFilters->displayOnlyModified, m_pFilters->hideInvalidData != 0};
    case CommandHideNoData:
        return {!m_pFilters->displayOnlyModified, m_pFilters->hideNoData != 0};
    case CommandDisplayOnlyModified:
        return {true, m_pFilters->displayOnlyModified != 0};
    case CommandEditSelectHorizontal:
        return {m_list->GetFirstSelectedRow() != 0 && !IsPlayingOrRecording(), false};
    case CommandEditSelectVertical:
        return {m_selection.HasMarkAt(m_currentFrame, &status) && !IsPlayingOrRecording(), false};
    case CommandEditUnselect:
        return {m_selection.CanClear(&status) != 0, false};
    case MotionViewFrameEditId:
    case MotionViewStepBackId:
    case MotionViewStepForwardId:
    case MotionViewPreviousKeyId:
    case MotionViewNextKeyId:
        return {!IsPlayingOrRecording(), false};
    default:
        // Ids not handled here are passed to the window's function if one has been set; otherwise
        // they get the default state.
        return m_windowCommandState ? m_windowCommandState(id) : SCommandState{};
    }
}

// The states are read while the menu is being built and do not change afterwards, so a new menu
// has to be built each time one is shown.
QMenu* CMotionView::BuildContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (const SMenuItem& item : m_contextMenuItems) {
        // An entry without text is a separator, and its other fields are not read.
        if (!item.text) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf16(item.text));
        if (item.shortcut)
            action->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut)));
        action->setData(item.id);
        const SCommandState state = GetCommandState(item.id);
        action->setEnabled(state.enabled);
        const bool checkable = item.id == CommandDisplayOnlyModified || item.id == CommandHideInvalidData ||
                               item.id == CommandHideNoData;
        // An action that is not checkable shows no check mark, so this has to come before
        // setChecked.
        action->setCheckable(checkable);
        action->setChecked(state.checked);
        // The id is copied into the handler, which does not depend on the loop's item.
        connect(action, &QAction::triggered, this, [this, id = item.id] { OnCommand(id); });
    }
    return menu;
}

// The ruler lies inside the list, so it has to be excluded separately: a right press on it sets
// the vertical selection instead.
bool CMotionView::ShowsContextMenuAt(const QPoint& pos) const {
    const QWidget* under = childAt(pos);
    const CMotionTimeBar* ruler = GetRuler();
    if (!m_list || !under || !(under == m_list || m_list->isAncestorOf(under)))
        return false;
    return !ruler || !(under == ruler || ruler->isAncestorOf(under));
}

void CMotionView::contextMenuEvent(QContextMenuEvent* event) {
    if (!ShowsContextMenuAt(event->pos())) {
        // An ignored event goes on to the parent widget, which can show a menu of its own.
        event->ignore();
        return;
    }
    m_list->setFocus();
    QMenu* menu = BuildContextMenu(this);
    menu->exec(event->globalPos());
    // exec returns once the menu has closed. The view is the menu's parent, so without this each
    // menu would stay in memory until the view goes.
    delete menu;
}

// Buttons, slider, frame edit -------------------------------------------------------------------

bool CMotionView::RunButtonAction(uint32_t id) {
    // With a pose not yet committed the move asks about it first, in a message box that takes the
    // mouse while it is up.
    const CMarovindleDoc* document = Document();
    // Read before the move, because answering the question can change the modified state.
    const bool asks = document && document->GetMotionModified();
    const uint32_t before = m_currentFrame;
    CStatus status;
    switch (id) {
    case MotionViewStepBackId:
        // With 0 the modifier keys are read anew on each call, so pressing or letting go of one
        // during a hold changes the step size of the next repeat.
        StepFrameBackward(0, &status);
        break;
    case MotionViewStepForwardId:
        StepFrameForward(0, &status);
        break;
    case MotionViewPreviousKeyId:
        JumpToPreviousKeyFrame(&status);
        break;
    case MotionViewNextKeyId:
        JumpToNextKeyFrame(&status);
        break;
    default:
        return false;
    }
    return !asks && m_currentFrame != before;
}

// Needs both the button's own state and the mouse's: the button can still look down after its
// release went to another window.
bool CMotionView::IsButtonHeld(uint32_t id) const {
    const QPushButton* button = GetButton(id);
    return button && button->isDown() && (m_mouseButtons() & Qt::LeftButton);
}

void CMotionView::OnStepButtonPressed(uint32_t id) {
    if (!GetCommandState(id).enabled)
        return;
    // Ends a repeat left over from another button before the new one starts, so that no timer is
    // started twice.
    StopRepeat();
    // A press whose move asked a question or did not move acts once: the question's box took the
    // button's release, and there is nothing to repeat.
    if (!RunButtonAction(id) || !IsButtonHeld(id)) {
        ReleaseButton(id);
        return;
    }
    // The first step has already run above; the timer is only for the repeats.
    m_heldButton = id;
    m_repeatTicks = 0;
    m_repeatTimer = startTimer(RepeatIntervalMilliseconds);
}

void CMotionView::OnStepButtonReleased(uint32_t id) {
    // The release of a button that is not the repeating one leaves the repeat alone.
    if (m_heldButton == id)
        StopRepeat();
}

// Can be called with no repeat running. It clears m_heldButton, so a caller that still needs the
// id has to copy it first, as timerEvent does.
void CMotionView::StopRepeat() {
    m_heldButton = 0;
    if (m_repeatTimer)
        killTimer(m_repeatTimer);
    // Id 0 stands for no timer; timerEvent and the destructor both rely on it.
    m_repeatTimer = 0;
}

// Shows a button whose release went elsewhere as released.
void CMotionView::ReleaseButton(uint32_t id) {
    // setDown changes only the look and emits no released signal, so OnStepButtonReleased does not
    // run from here.
    if (QPushButton* button = GetButton(id); button && button->isDown() && !IsButtonHeld(id))
        button->setDown(false);
}

void CMotionView::timerEvent(QTimerEvent* event) {
    // Timers of the base class arrive here as well and are passed on.
    if (event->timerId() != m_repeatTimer || !m_repeatTimer) {
        QWidget::timerEvent(event);
        return;
    }
    // The button's release may never arrive (a window took the mouse): the mouse itself tells.
    const uint32_t held = m_heldButton;
    if (!IsButtonHeld(held)) {
        StopRepeat();
        ReleaseButton(held);
        return;
    }
    // Holds back the first repeat so that a short click steps once: with a delay of 3 ticks, ticks
    // 1 to 3 only count and tick 4 makes the first repeat.
    if (m_repeatTicks < RepeatDelayTicks) {
        ++m_repeatTicks;
        return;
    }
    // The repeat ends with the first step that moves nothing or may have asked a question.
    if (!RunButtonAction(held)) {
        StopRepeat();
        ReleaseButton(held);
    }
}

void CMotionView::OnSliderMoved(int position) {
    if (m_updatingSlider || !HasMainFrame())
        return;
    CStatus status;
    // The field and the counter follow only when the manager has accepted the frame.
    if (m_manager.SetCurrentFrame(static_cast<uint32_t>(position), &status)) {
        m_currentFrame = static_cast<uint32_t>(position);
        UpdateFrameCounterText();
    }
}

bool CMotionView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_frameEdit) {
        // While it has the focus the edit shows the bare frame number, ready for typing;
        // afterwards it shows the padded counter again. During playback or recording the text is
        // left alone.
        if (event->type() == QEvent::FocusIn && !IsPlayingOrRecording())
            m_frameEdit->setText(QString::number(m_currentFrame));
        else if (event->type() == QEvent::FocusOut)
            UpdateFrameCounterText();
        return false;
    }
    // The key drag follows the mouse over the list, which the strips let through.
    if (m_keyDragging &&
        (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The release may come where no move was told.
        OnKeyDragMove(mouse->globalPosition().toPoint());
        // This clears m_keyDragging, so the same release is not handled a second time in
        // mouseReleaseEvent.
        if (event->type() == QEvent::MouseButtonRelease)
            OnKeyDragRelease();
        // The event is kept from the list, which must not act on the mouse while keys are being
        // dragged.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Qt sends WindowBlocked when a modal window comes up in front; from then on mouse events no
// longer reach this view.
bool CMotionView::event(QEvent* event) {
    if (event->type() == QEvent::WindowBlocked)
        EndMouseGesture();
    return QWidget::event(event);
}

// The dragged keys go back where they were, and the slider lets go: the release that would have
// ended either goes to the window now in front.
void CMotionView::EndMouseGesture() {
    // Up to now the drag has only set an offset for drawing, so setting it to 0 restores the
    // marks, and no moved keys are sent to the manager.
    if (m_keyDragging) {
        releaseMouse();
        m_keyDragging = 0;
        CStatus status;
        ForEachStrip([](int32_t, CMotionControl& strip) { strip.SetDragOffset(0); }, &status);
    }
    // setSliderDown(false) emits sliderReleased, which also ends the suspension of the bone rigid
    // bodies begun at the press.
    if (m_slider && m_slider->isSliderDown())
        m_slider->setSliderDown(false);
}

// Notifications ---------------------------------------------------------------------------------

qintptr CMotionView::OnNotify(NMHDR& record) {
    if (record.hwndFrom == m_list)
        return OnListNotify(static_cast<NMLISTVIEWWITHCONTROL&>(record));
    // The null test is needed because a record without a sender would otherwise match a ruler that
    // does not exist.
    if (record.hwndFrom && record.hwndFrom == GetRuler())
        OnRulerNotify(static_cast<const NMMOTIONTIMEBAR&>(record));
    return 0;
}

qintptr CMotionView::OnListNotify(NMLISTVIEWWITHCONTROL& record) {
    CStatus status;
    switch (record.code) {
    case LVWCN_BEGINDRAG:
        // 1 tells the list that the press has been used here, for a key drag or the question about
        // a pending pose; 0 means it hit no key that could be dragged.
        return BeginKeyDrag(QPoint(record.point.x, record.point.y));
    case LVWCN_ENDDRAG:
        SelectKeysInRect(record.rect, &status);
        return 0;
    case LVWCN_SCROLLLEFT:
        EdgeScroll(false);
        return 0;
    case LVWCN_SCROLLRIGHT:
        EdgeScroll(true);
        return 0;
    default: {
        qintptr result = 0;
        if (!HasMainFrame())
            return 0;
        // Other notifications go on to the owner with this view as their sender, and the owner's
        // answer is returned to the list.
        record.hwndFrom = this;
        emit forwardNotify(record, result);
        return result;
    }
    }
}

void CMotionView::EdgeScroll(bool forward) {
    CMotionTimeBar* ruler = GetRuler();
    if (!ruler)
        return;
    const uint32_t old = m_currentFrame;
    CStatus status;
    // Steps as the buttons do, so the modifier keys set how fast the edge scrolls.
    Step(0, forward, &status);
    // The delta follows what really moved: from frame 10 to 11 with columns of 20 the difference
    // wraps to -1 and gives -20, and a step that did not move adds 0.
    m_list->AddAutoScrollDelta(ruler->GetCellSize() * static_cast<int32_t>(old - m_currentFrame));
    // The flag is set by a left press on the ruler, so the range below is extended only during a
    // ruler drag and not while a band is drawn over the strips.
    if (!m_list->GetAutoScrollTimerFlag())
        return;
    // The ruler's drag reaches the last or the first frame in view.
    const uint32_t first = ruler->GetFirstFrame();
    // The first frame is compared as signed, so a view that starts before frame 0 extends the
    // range to 0 and not to a huge unsigned number.
    m_selection.DragRuler(forward ? first + static_cast<uint32_t>(ruler->GetVisibleFrameCount())
                                  : (static_cast<int32_t>(first) > 0 ? first : 0),
                          &status);
}

void CMotionView::OnRulerNotify(const NMMOTIONTIMEBAR& record) {
    // Positions left of frame 0 give negative numbers; they count as frame 0 before the cast to
    // unsigned.
    const uint32_t frame = static_cast<uint32_t>(std::max(record.frame, 0));
    CStatus status;
    switch (record.code) {
    case MTBN_LBUTTONDOWN:
        m_selection.PressRuler(frame, true, &status);
        // On from the press to the release, so that a drag held at the list's edge goes on
        // scrolling through EdgeScroll.
        m_list->SetAutoScrollTimer(1);
        break;
    case MTBN_DRAG:
        // From the press to the frame under the mouse, whichever way it went: a bound moved by each
        // event would hop over the press, and the events within one frame would move the other one.
        m_selection.DragRuler(frame, &status);
        break;
    case MTBN_RBUTTONDOWN:
        m_selection.PressRuler(frame, false, &status);
        break;
    case MTBN_LBUTTONUP:
        m_list->SetAutoScrollTimer(0);
        break;
    default:
        break;
    }
}

// Key drag --------------------------------------------------------------------------------------

// pressed: where the button went down, in screen coordinates; the keys move by the cells the mouse
// has gone from there.
qintptr CMotionView::BeginKeyDrag(const QPoint& pressed) {
    for (int32_t row = 0; row < RowCount(); ++row) {
        CMotionControl* strip = GetStrip(row);
        if (!strip)
            return 0;
        // IsOnSelectedKey works in the strip's own coordinates, while the press comes in screen
        // coordinates.
        const QPoint local = strip->mapFromGlobal(pressed);
        if (!strip->IsOnSelectedKey(POINT{local.x(), local.y()}))
            continue;
        CStatus status;
        CMarovindleDoc* document = Document();
        if (document && document->GetMotionModified()) {
            // Offers to commit the pending pose instead of dragging.
            m_manager.SetCurrentFrame(m_currentFrame, &status);
            return 1;
        }
        const MotionRows none;
        // The drag starts only if the manager accepts this first call, made with no rows and 1;
        // OnKeyDragRelease makes the second one with the moved keys and 0.
        if (m_manager.MoveKeyFrames(&none, 1, &status)) {
            // Keeps the moves coming when the mouse leaves the view. Each grab has to be matched
            // by the releaseMouse in OnKeyDragRelease or EndMouseGesture.
            grabMouse();
            m_keyDragging = 1;
            m_keyDragOrigin = POINT{pressed.x(), pressed.y()};
            return 1;
        }
    }
    return 0;
}

void CMotionView::OnKeyDragMove(const QPoint& global) {
    // Measured from the press and not from the last move, so repeated or skipped events do not add
    // up to an error. All strips get the same distance, which keeps keys of different rows
    // together.
    const int32_t dx = global.x() - m_keyDragOrigin.x;
    CStatus status;
    ForEachStrip([&](int32_t, CMotionControl& strip) { strip.SetDragOffset(dx); }, &status);
}

void CMotionView::OnKeyDragRelease() {
    // The grab and the flag go first, so that no return further down can leave the mouse captured
    // or the drag running.
    releaseMouse();
    m_keyDragging = 0;
    if (!HasMainFrame())
        return;
    CStatus status;
    // Each strip first turns its offset into new key frames and only then loses it; with the
    // offset cleared first there would be nothing left to apply.
    const BOOL allStrips = ForEachStrip(
        [](int32_t, CMotionControl& strip) {
            CStatus moved;
            strip.ApplyKeyFrameMove(&moved);
            strip.ApplyEnableKeyMove(&moved);
            strip.SetDragOffset(0);
        },
        &status);
    // The manager gets the key lists of all rows, not only the moved ones, and gets them only if
    // every strip could be reached and read.
    MotionRows rows;
    if (allStrips && GetSelectedKeyFrames(rows, &status))
        m_manager.MoveKeyFrames(&rows, 0, &status);
}

// While the mouse is grabbed its events come to the view itself; those that still arrive at the
// list's viewport are handled in eventFilter.
void CMotionView::mouseMoveEvent(QMouseEvent* event) {
    if (m_keyDragging)
        OnKeyDragMove(event->globalPosition().toPoint());
    else
        QWidget::mouseMoveEvent(event);
}

void CMotionView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_keyDragging && event->button() == Qt::LeftButton) {
        // Brings the offset up to the point of release before OnKeyDragRelease applies it.
        OnKeyDragMove(event->globalPosition().toPoint());
        OnKeyDragRelease();
    } else
        QWidget::mouseReleaseEvent(event);
}

} // namespace Application
