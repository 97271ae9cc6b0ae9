// Every picture the program names under "UI:" is built in, at the size its
// users lay it out for, legible on the dark and the light theme, and the
// editor's cursors put their hot spot on the point they draw.
#include "Vistamer2/tools/EditorCursorPaths.h"
#include "Zui/ZuiTestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <map>
#include <vector>

namespace {

// Icon: a picture of the program's icon set, also at double size ("@2x") for
// screens of device pixel ratio 2, and shown on the window's background.
// Cursor: drawn around its centre, single size. Drawn: any other built-in
// picture (view overlays, backgrounds, the splash), single size.
enum Kind { Icon, Cursor, Drawn };

// One row of the table below. Rows are filled by position, so a new field has to go at the end, or
// each row has to change with it.
struct Picture
{
    // The path after "UI:", subfolder included, as in "cursors/Arrow Hor.png". It has to end in a
    // dot and three letters, because doubleName() counts back four characters from the end.
    const char *name;
    // The size in pixels of the single picture; for an Icon the "@2x" file is held to twice these
    // numbers, so the doubled size has no row of its own.
    int width, height;
    // Picks the checks a row gets. Icon gets them all, Cursor all but the double size, and Drawn
    // only that it loads at its size.
    Kind kind;
};

// The tests walk this table, not the resource folder, so a new picture is checked only once it has
// a row here. An Icon or Cursor listed twice fails the look-alike test, since it equals itself.
// The order of rows matters only for where each picture lands on the saved sheet.
const Picture kPictures[] = {
    {"ancre_edit_on.png", 32, 32, Icon},
    {"batch_render.png", 32, 32, Icon},
    {"batch_render_open.png", 32, 32, Icon},
    {"batch_render_save.png", 32, 32, Icon},
    {"blog.png", 32, 32, Drawn},
    {"check_alert.png", 24, 24, Icon},
    {"check_off.png", 24, 24, Icon},
    {"check_on.png", 24, 24, Icon},
    {"close_bar.png", 32, 32, Icon},
    {"color_auto.png", 32, 32, Icon},
    {"color_disabled.png", 32, 32, Icon},
    {"color_hdr.png", 32, 32, Icon},
    {"crop.png", 32, 32, Icon},
    {"ctrl_pt_add.png", 24, 24, Icon},
    {"ctrl_pt_add_area.png", 24, 24, Icon},
    {"ctrl_pt_add_geo.png", 24, 24, Icon},
    {"ctrl_pt_add_geo_cancel.png", 24, 24, Icon},
    {"ctrl_pt_display_off.png", 24, 24, Icon},
    {"ctrl_pt_display_on.png", 24, 24, Icon},
    {"ctrl_pt_editor.png", 32, 32, Icon},
    {"ctrl_pt_layout_h.png", 24, 24, Icon},
    {"ctrl_pt_layout_v.png", 24, 24, Icon},
    {"ctrl_pt_link_view.png", 24, 24, Icon},
    {"ctrl_pt_remove.png", 24, 24, Icon},
    {"ctrl_pt_remove_geo.png", 24, 24, Icon},
    {"cursors/Arrow BDiag.png", 32, 32, Cursor},
    {"cursors/Arrow Crop.png", 32, 32, Cursor},
    {"cursors/Arrow FDiag.png", 32, 32, Cursor},
    {"cursors/Arrow Hor.png", 32, 32, Cursor},
    {"cursors/Arrow Move.png", 32, 32, Cursor},
    {"cursors/Arrow Rot (0).png", 32, 32, Cursor},
    {"cursors/Arrow Rot (1).png", 32, 32, Cursor},
    {"cursors/Arrow Rot (2).png", 32, 32, Cursor},
    {"cursors/Arrow Rot (3).png", 32, 32, Cursor},
    {"cursors/Arrow Rot (4).png", 32, 32, Cursor},
    {"cursors/Arrow Rot (5).png", 32, 32, Cursor},
    {"cursors/Arrow Rot (6).png", 32, 32, Cursor},
    {"cursors/Arrow Rot (7).png", 32, 32, Cursor},
    {"cursors/Arrow Ver.png", 32, 32, Cursor},
    {"cursors/Arrow Zoom.png", 24, 24, Drawn},
    {"cursors/Slider Ver.png", 11, 20, Drawn},
    {"display_cross.png", 32, 32, Icon},
    {"display_grid.png", 32, 32, Icon},
    {"exif_aperture.png", 32, 32, Icon},
    {"exif_color.png", 32, 32, Icon},
    {"exif_date.png", 32, 32, Icon},
    {"exif_duration.png", 32, 32, Icon},
    {"exif_focal.png", 32, 32, Icon},
    {"exif_fov.png", 32, 32, Icon},
    {"exif_lens.png", 32, 32, Icon},
    {"exif_nb_image.png", 32, 32, Icon},
    {"exif_projection.png", 32, 32, Icon},
    {"exif_rms.png", 32, 32, Icon},
    {"exif_size.png", 32, 32, Icon},
    {"exif_speed.png", 32, 32, Icon},
    {"exposure_fusion.png", 32, 32, Icon},
    {"eyedropper_black.png", 40, 40, Icon},
    {"eyedropper_white.png", 40, 40, Icon},
    {"facebook.png", 32, 32, Drawn},
    {"fit.png", 32, 32, Icon},
    {"flickr.png", 32, 32, Drawn},
    {"folder_open.png", 32, 32, Icon},
    {"fond_niveau_linear.png", 258, 135, Drawn},
    {"fond_niveau_log.png", 258, 135, Drawn},
    {"google-plus.png", 32, 32, Drawn},
    {"group_close.png", 32, 32, Icon},
    {"group_new.png", 32, 32, Icon},
    {"help_16.png", 16, 16, Drawn},
    {"help_case_studies_icon_64px.png", 64, 64, Drawn},
    {"help_forum_icon_64px.png", 64, 64, Drawn},
    {"help_general_icon_64px.png", 64, 64, Drawn},
    {"help_user_manual_icon_64px.png", 64, 64, Drawn},
    {"help_video_tutorials_icon_64px.png", 64, 64, Drawn},
    {"histogramme.png", 32, 32, Icon},
    {"history_selected.png", 16, 16, Icon},
    {"history_unselected.png", 16, 16, Icon},
    {"icon_bkt.png", 24, 24, Icon},
    {"image_lock.png", 32, 32, Icon},
    {"image_next.png", 32, 32, Icon},
    {"image_previous.png", 32, 32, Icon},
    {"image_unlock.png", 32, 32, Icon},
    {"import_open.png", 32, 32, Icon},
    {"l_arrow.png", 32, 32, Icon},
    {"layer_info_blend.png", 32, 32, Icon},
    {"layer_info_exif.png", 32, 32, Icon},
    {"layer_info_localization.png", 32, 32, Icon},
    {"layer_mode.png", 32, 32, Icon},
    {"layer_new.png", 32, 32, Icon},
    {"layer_on.png", 32, 32, Icon},
    {"layer_regroup_aperture.png", 32, 32, Icon},
    {"layer_regroup_bracket.png", 32, 32, Icon},
    {"layer_regroup_focal.png", 32, 32, Icon},
    {"layer_regroup_speed.png", 32, 32, Icon},
    {"layer_regroup_stack.png", 32, 32, Icon},
    {"layer_reset.png", 32, 32, Icon},
    {"links_optimize.png", 32, 32, Icon},
    {"links_optimize_quick.png", 32, 32, Icon},
    {"magic.png", 32, 32, Icon},
    {"mask_add.png", 17, 17, Drawn},
    {"mask_add_stack.png", 17, 17, Drawn},
    {"mask_delete_all.png", 32, 32, Icon},
    {"mask_delete_all_green.png", 32, 32, Icon},
    {"mask_delete_all_red.png", 32, 32, Icon},
    {"mask_delete_current.png", 32, 32, Icon},
    {"mask_delete_current_green.png", 32, 32, Icon},
    {"mask_delete_current_red.png", 32, 32, Icon},
    {"mask_edit.png", 32, 32, Icon},
    {"mask_remove.png", 17, 17, Drawn},
    {"mask_remove_stack.png", 17, 17, Drawn},
    {"minus.png", 32, 32, Icon},
    {"mouse_move_pan.png", 32, 32, Icon},
    {"mouse_move_rotate.png", 32, 32, Icon},
    {"mouse_move_scale.png", 32, 32, Icon},
    {"multiple_viewpoint.png", 16, 10, Drawn},
    {"optimcolor_color.png", 16, 16, Drawn},
    {"optimcolor_exposure.png", 16, 16, Drawn},
    {"optimcolor_exposure_color.png", 32, 32, Icon},
    {"optimcolor_gamma.png", 16, 16, Drawn},
    {"optimcolor_gamma_color.png", 32, 32, Icon},
    {"optimcolor_gamma_exposure.png", 32, 32, Icon},
    {"optimcolor_gamma_exposure_color.png", 32, 32, Icon},
    {"optimcolor_gradient.png", 16, 16, Drawn},
    {"optimcolor_none.png", 16, 16, Drawn},
    {"optimcolor_vignetting.png", 16, 16, Drawn},
    {"output_file.png", 32, 32, Icon},
    {"output_layer.png", 32, 32, Icon},
    {"pano_add.png", 32, 32, Icon},
    {"pano_close.png", 32, 32, Icon},
    {"pano_edit.png", 32, 32, Icon},
    {"pano_open.png", 32, 32, Icon},
    {"pano_remove.png", 32, 32, Icon},
    {"pano_save.png", 32, 32, Icon},
    {"pano_save_all.png", 32, 32, Icon},
    {"pano_save_pt.png", 32, 32, Icon},
    {"pause.png", 32, 32, Icon},
    {"picture_add.png", 32, 32, Icon},
    {"picture_add_g.png", 32, 32, Icon},
    {"picture_info.png", 32, 32, Icon},
    {"picture_info_g.png", 32, 32, Icon},
    {"picture_open.png", 32, 32, Icon},
    {"picture_reload.png", 32, 32, Icon},
    {"picture_reload_g.png", 32, 32, Icon},
    {"picture_remove.png", 32, 32, Icon},
    {"picture_remove_g.png", 32, 32, Icon},
    {"pitch.png", 24, 24, Icon},
    {"plugin.png", 32, 32, Icon},
    {"plus.png", 32, 32, Icon},
    {"proj_cylindrical.png", 32, 32, Icon},
    {"proj_fisheye.png", 32, 32, Icon},
    {"proj_hammer.png", 32, 32, Icon},
    {"proj_mercator.png", 32, 32, Icon},
    {"proj_mirrorball.png", 32, 32, Icon},
    {"proj_orthographic.png", 32, 32, Icon},
    {"proj_panini.png", 32, 32, Icon},
    {"proj_planar.png", 32, 32, Icon},
    {"proj_sphere.png", 32, 32, Icon},
    {"proj_spherical.png", 32, 32, Icon},
    {"proj_stereographic.png", 32, 32, Icon},
    {"projection_on.png", 32, 32, Icon},
    {"qss_open.png", 32, 32, Icon},
    {"qss_save.png", 32, 32, Icon},
    {"quick_render.png", 32, 32, Icon},
    {"redo.png", 32, 32, Icon},
    {"render.png", 32, 32, Icon},
    {"rms_flag-green.png", 32, 32, Icon},
    {"rms_flag-orange.png", 32, 32, Icon},
    {"rms_flag-red.png", 32, 32, Icon},
    {"rms_warning.png", 32, 32, Icon},
    {"roll.png", 24, 24, Icon},
    {"rot90left.png", 32, 32, Icon},
    {"rot90right.png", 32, 32, Icon},
    {"settings.png", 32, 32, Icon},
    {"settings_blend.png", 32, 32, Icon},
    {"sound_play_16.png", 16, 16, Drawn},
    {"splash_oxel.png", 600, 380, Drawn},
    {"split_left.png", 32, 32, Icon},
    {"split_middle.png", 32, 32, Icon},
    {"split_right.png", 32, 32, Icon},
    {"spot.png", 32, 32, Drawn},
    {"spot_sel.png", 32, 32, Drawn},
    {"start.png", 32, 32, Icon},
    {"stop.png", 32, 32, Icon},
    {"tool_center.png", 32, 32, Icon},
    {"tool_ctrl_point.png", 32, 32, Icon},
    {"tool_horizon.png", 32, 32, Icon},
    {"tool_motion.png", 32, 32, Icon},
    {"thumbnail_large.png", 16, 16, Icon},
    {"thumbnail_small.png", 16, 16, Icon},
    {"tool_vertical.png", 32, 32, Icon},
    {"toolbar_extension.png", 16, 16, Icon},
    {"treeview_arrow_down.png", 16, 16, Icon},
    {"treeview_arrow_right.png", 16, 16, Icon},
    {"twitter.png", 32, 32, Drawn},
    {"undo.png", 32, 32, Icon},
    {"viewer_locked.png", 32, 32, Icon},
    {"vistamer_oxel.png", 64, 64, Icon},
    {"whats_this.png", 32, 32, Icon},
    {"workspace_open.png", 32, 32, Icon},
    {"workspace_save.png", 32, 32, Icon},
    {"yaw.png", 24, 24, Icon},
    {"yaw_pitch_roll.png", 32, 32, Icon},
    {"youtube.png", 32, 32, Drawn},
};

// Gives a null image, not an error, when the file is absent or can't be decoded. The "UI:" prefix
// is looked up in QDir's search paths, so the result depends on the paths the fixture has set.
QImage load(const QString &name) { return QImage(QStringLiteral("UI:") + name); }

QString doubleName(const char *name)
{
    QString n = QString::fromLatin1(name);
    return n.insert(n.size() - 4, QStringLiteral("@2x"));
}

// The share of the picture's pixels that stand out from a plain background
// once the picture is laid over it (a luminance step of at least 48 of 255).
double standingOut(const QImage &picture, QColor background)
{
    // A format without alpha, so the pixels read back below are the blended colours as seen, not
    // the picture's own half-transparent ones.
    QImage shown(picture.size(), QImage::Format_RGB32);
    // A new QImage holds uninitialised memory; without this fill the transparent parts would show
    // chance values.
    shown.fill(background);
    // The painter is a temporary that ends with this statement, so the drawing is finished before
    // the pixels are read.
    QPainter(&shown).drawImage(0, 0, picture);
    // Grey level of the background, 53 for the dark theme and 239 for the light one. On dark a
    // pixel counts from grey 101 up, or from 5 down; on light only from 191 down, as nothing can
    // be 48 brighter than 239.
    const int base = qGray(background.rgb());
    int count = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            count += std::abs(qGray(shown.pixel(x, y)) - base) >= 48;
    // The cast keeps the division from being done in whole numbers, which would give 0 for a
    // picture that stands out only in part.
    return double(count) / (shown.width() * shown.height());
}

// Points "UI:" at the built-in resources alone for the length of a test, so that a picture lying
// in a folder on disk can't stand in for one that was not built in.
class UiPictures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before the next line replaces the whole list. The search paths belong to the
        // process, not to the test, and other tests in the same program would inherit the change.
        m_saved = QDir::searchPaths(QStringLiteral("UI"));
        QDir::setSearchPaths(QStringLiteral("UI"), {QStringLiteral(":/UI")});
    }
    // GoogleTest also runs this after a failed ASSERT has left the test body early, so the old
    // paths come back either way.
    void TearDown() override { QDir::setSearchPaths(QStringLiteral("UI"), m_saved); }
    QStringList m_saved;
};

} // namespace

TEST_F(UiPictures, EveryNamedPictureResolvesAtItsSize)
{
    for (const Picture &p : kPictures) {
        // The checks below print only values; the trace adds the file name to their failure
        // messages.
        SCOPED_TRACE(p.name);
        const QImage image = load(QString::fromLatin1(p.name));
        // Ends the whole test at the first picture that does not load, so the rows after it are
        // not reported until that one is mended.
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(p.width, p.height));
        // Icons and cursors need an alpha channel because they lie on backgrounds that change; a
        // Drawn picture may be opaque.
        EXPECT_TRUE(image.hasAlphaChannel() || p.kind == Drawn);
        // Looked up for each row but judged only for icons. A missing file gives a null image of
        // size 0 x 0, which fails the size check below without a separate test.
        const QImage twice = load(doubleName(p.name));
        if (p.kind == Icon) {
            EXPECT_EQ(twice.size(), QSize(2 * p.width, 2 * p.height));
        }
    }
}

// Laid over the dark theme's background and over the light one's, every icon
// keeps a visible part; none is a faint or empty square on either.
TEST_F(UiPictures, IconsReadOnTheDarkAndTheLightTheme)
{
    // The same two greys are painted behind the sheet in the next test; change them together, so
    // that the sheet shows what is measured here.
    const QColor dark(0x35, 0x35, 0x35), light(0xef, 0xef, 0xef);
    for (const Picture &p : kPictures) {
        // Cursors stay in: they too are seen over either theme.
        if (p.kind == Drawn)
            continue;
        SCOPED_TRACE(p.name);
        const QImage image = load(QString::fromLatin1(p.name));
        // Four pixels in a hundred: at least 41 of the 1024 in a 32 x 32 picture, or 11 of the 256
        // in a 16 x 16 one.
        EXPECT_GE(standingOut(image, dark), 0.04);
        // Both limits have to hold for the same picture. A pure white icon passes on dark (255 -
        // 53 = 202) but fails here, as 255 - 239 = 16 is under the step of 48.
        EXPECT_GE(standingOut(image, light), 0.04);
    }
}

// No two icons of one size are the same picture, so the toolbars tell every
// action apart. A sheet of the whole set on both backgrounds is saved for a
// person to look at.
TEST_F(UiPictures, NoTwoIconsAlikeAndASheetOfThemAll)
{
    // Grouped by the size in the table, as pictures of different sizes can't be equal. The names
    // are pointers to the table's string literals, which outlive the map.
    std::map<std::pair<int, int>, std::vector<std::pair<const char *, QImage>>> bySize;
    for (const Picture &p : kPictures)
        if (p.kind != Drawn)
            bySize[{p.width, p.height}].push_back({p.name, load(QString::fromLatin1(p.name))});
    // Starting j after i compares each pair once and no picture with itself. The comparison is
    // exact, so two icons that differ in a single pixel pass; near likeness is left to the eye, on
    // the sheet.
    for (const auto &group : bySize)
        for (size_t i = 0; i < group.second.size(); ++i)
            for (size_t j = i + 1; j < group.second.size(); ++j)
                EXPECT_NE(group.second[i].second, group.second[j].second)
                    << group.second[i].first << " and " << group.second[j].first;

    const int columns = 16, cell = 40;
    const int count = int(std::size(kPictures));
    // Rounds up so that a part-filled last row gets its space: 16 pictures give 31 / 16 = 1 row,
    // 17 give 32 / 16 = 2.
    const int rows = (count + columns - 1) / columns;
    // Twice the width, for the dark half and the light half side by side: 16 * 40 * 2 = 1280
    // pixels.
    QPixmap sheet(columns * cell * 2, rows * cell);
    {
        // The inner block ends the painter before the label takes the pixmap, which must not still
        // be painted on by then.
        QPainter painter(&sheet);
        // The two fills together cover the whole sheet, whose pixels are undefined until then.
        painter.fillRect(0, 0, columns * cell, rows * cell, QColor(0x35, 0x35, 0x35));
        painter.fillRect(columns * cell, 0, columns * cell, rows * cell, QColor(0xef, 0xef, 0xef));
        for (int i = 0; i < count; ++i) {
            QImage image = load(QString::fromLatin1(kPictures[i].name));
            // Only pictures larger than a cell shrink, to fit 36 x 36 and leave a small gap; the
            // 600 x 380 splash becomes 36 wide. The 40 x 40 droppers fill their cell as they are.
            if (image.width() > cell || image.height() > cell)
                image = image.scaled(cell - 4, cell - 4, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // Column and row come from the index, then half of the spare room centres the picture.
            // A 24 x 24 picture at index 17 is in column 1 of row 1, at 40 + 8 = 48 both across
            // and down.
            const QPoint at((i % columns) * cell + (cell - image.width()) / 2,
                            (i / columns) * cell + (cell - image.height()) / 2);
            painter.drawImage(at, image);
            // The same place in the light half, 640 pixels to the right.
            painter.drawImage(at + QPoint(columns * cell, 0), image);
        }
    }
    QLabel label;
    label.setPixmap(sheet);
    // Sized by hand, as no layout does it here; a smaller label would cut the sheet off.
    label.resize(sheet.size());
    ZuiTest::screenshot(&label, QStringLiteral("ui_pictures"));
}

// Each of the editor's cursors is a picture of its own, its hot spot at the
// centre, where the picture draws the point the pointer acts on.
TEST_F(UiPictures, EditorCursorsCentreTheirHotSpotOnTheirDrawing)
{
    for (int i = 0; i < EditorCursorPaths::Count; ++i) {
        SCOPED_TRACE(i);
        const QCursor cursor = EditorCursorPaths::cursor(i);
        // Checked first because a cursor of a standard shape carries no pixmap, and the checks
        // below would have nothing to measure.
        ASSERT_EQ(cursor.shape(), Qt::BitmapCursor);
        const QImage picture = cursor.pixmap().toImage();
        ASSERT_FALSE(picture.isNull());
        // Whole-number halves: a 32 x 32 picture has its hot spot at (16, 16).
        EXPECT_EQ(cursor.hotSpot(), QPoint(picture.width() / 2, picture.height() / 2));
        // Nearly opaque, 200 of 255, so a cursor that leaves its centre empty or only faintly
        // shaded fails.
        EXPECT_GE(qAlpha(picture.pixel(cursor.hotSpot())), 200);
    }
    // The panorama view's pickers put their hot spot on the dropper's tip.
    for (const char *name : {"eyedropper_black.png", "eyedropper_white.png"})
        EXPECT_GE(qAlpha(load(QString::fromLatin1(name)).pixel(19, 19)), 200) << name;
}

// Each theme's style sheet names only built-in pictures.
TEST_F(UiPictures, ThemeStyleSheetsNameBuiltInPictures)
{
    for (const char *theme : {"style_sheet.qss", "style_sheet_2.qss"}) {
        SCOPED_TRACE(theme);
        QFile file(QStringLiteral("UI:") + QString::fromLatin1(theme));
        // Without this stop an unreadable sheet would read as empty text, and the failure would
        // show up only as too few pictures.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString sheet = QString::fromUtf8(file.readAll());
        // Captures what stands between the brackets, up to the first closing one. The path is used
        // exactly as written, so quotes inside url() would become part of the file name, and a
        // name with brackets of its own, such as "cursors/Arrow Rot (0).png", would be cut short.
        const QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
        int named = 0;
        // The call to next() in the body moves the iterator on, while the loop header only counts.
        // A picture named twice counts twice.
        for (auto m = url.globalMatch(sheet); m.hasNext(); ++named) {
            const QString picture = m.next().captured(1);
            EXPECT_FALSE(QImage(picture).isNull()) << picture.toStdString();
        }
        // Guards against a loop that checked nothing: if the pattern stopped matching the sheet,
        // the test would otherwise pass with no picture looked at.
        EXPECT_GE(named, 4);
    }
}
