// The text pages as the preview and the printer draw them: every run of
// text lies within its own cells, whole, whatever the font's letters
// measure where it is drawn (a screen of 96 dpi at the small sizes the
// preview shrinks a wide report to), so no heading is cut at its last cell.
#include "ReportsSRC/Reports/client/qt/TextPrinter.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <string>
#include <vector>

#include "QtTestApp.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/TextLayout.h"
#include "ReportsSRC/Reports/client/ViewerModel.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// A page of a 96 dpi screen that keeps each piece of text drawn on it with
// the box it covers on the page.
struct TDrawnText {
  QString Text;
  QRectF Box;
};
class TRecordingEngine : public QPaintEngine {
 public:
  TRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawLines(const QLineF*, int) override {}
  void drawLines(const QLine*, int) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  Type type() const override { return QPaintEngine::User; }
  void drawTextItem(const QPointF& at, const QTextItem& item) override {
    const QRectF box(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
    drawn.push_back({item.text(), painter()->transform().mapRect(box)});
  }
  std::vector<TDrawnText> drawn;
};
class TScreenPage : public QPaintDevice {
 public:
  QPaintEngine* paintEngine() const override { return &engine; }
  mutable TRecordingEngine engine;

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return 900;
      case PdmHeight: return 1200;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDepth: return 32;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
      default: return QPaintDevice::metric(m);
    }
  }
};

}  // namespace

// The shift report's headings framed as the text form frames them, in the
// printer font at the sizes a wide report is previewed in.
TEST(TextPages, EveryRunIsDrawnWholeWithinItsCells) {
  App();
  const std::vector<std::string> lines = {
      "                           СМЕННЫЙ ОТЧЕТ ПО МОВРА."_cp,
      "+------------------------------------+-----------+"_cp,
      "|Топливнораздаточные колонки         |Резервуары |"_cp,
      "+------------------------------------+-----------+"_cp,
  };
  int wider = 0;  // sizes at which some run's letters are wider than its cells
  for (double points : {5.0, 5.5, 6.0, 6.5, 7.0, 8.0, 10.0}) {
    SCOPED_TRACE(points);
    TTextPrintSettings s;
    QFont font = PrinterFont(s);
    font.setPointSizeF(points);
    TScreenPage page;
    {
      QPainter p(&page);
      p.setFont(font);
      DrawTextPage(p, lines, 0, static_cast<int>(lines.size()) - 1);
    }
    const QFontMetrics m(font, &page);
    const TPageLayout layout = LayoutPage(lines, 0, static_cast<int>(lines.size()) - 1,
                                          m.boundingRect("X").height() + 2, m.horizontalAdvance("A"));
    ASSERT_EQ(page.engine.drawn.size(), layout.Runs.size());
    for (std::size_t i = 0; i < layout.Runs.size(); ++i) {
      const TTextRun& run = layout.Runs[i];
      const TDrawnText& d = page.engine.drawn[i];
      EXPECT_EQ(S(d.Text), run.Text);
      EXPECT_GE(d.Box.left(), run.Left - 0.5) << Cp1251ToUtf8(run.Text);
      EXPECT_LE(d.Box.right(), run.Right + 0.5) << Cp1251ToUtf8(run.Text);
      if (m.horizontalAdvance(Q(run.Text)) > run.Right - run.Left) ++wider;
    }
  }
  // The sizes include some where the letters outgrow the cells.
  EXPECT_GT(wider, 0);
}

}  // namespace koru
