// ui_builder(): the page. One Blocks context holds the header and the nine
// tabs, each built by a function of its own in the page's order. A tab's
// handlers are made anew for every page (they act on that page's components)
// by the function that wires the tab's events; what those events need from
// another tab is handed over explicitly.
#include <string>
#include <utility>
#include <vector>

#include "core/fsio.hpp"
#include "glue/workbook.hpp"
#include "ui/ui.hpp"

namespace ui {

namespace {

using namespace pybind11::literals;
using glue::bridge::Param;

// `with ctx as entered: body(entered)`: the context is left on every path, and
// an error in the body reaches __exit__ the way Python's with statement hands it.
template <class F>
py::object with(const py::object& ctx, F&& body) {
  py::object entered = ctx.attr("__enter__")();
  try {
    body(entered);
  } catch (py::error_already_set& e) {
    py::object trace = e.trace() ? py::reinterpret_borrow<py::object>(e.trace()) : py::object(py::none());
    ctx.attr("__exit__")(e.type(), e.value(), trace);
    throw;
  } catch (...) {
    ctx.attr("__exit__")(py::handle(PyExc_Exception), py::none(), py::none());
    throw;
  }
  ctx.attr("__exit__")(py::none(), py::none(), py::none());
  return entered;
}

// A handler of this page: a function object with its own signature, named
// like a function nested in ui_builder().
py::object nested(py::handle m, const char* name, std::vector<Param> params, glue::bridge::Body body) {
  return glue::bridge::function(m, name, std::move(params), std::move(body),
                                std::string("ui_builder.<locals>.") + name);
}

py::list list_of(std::initializer_list<py::handle> items) {
  py::list out;
  for (py::handle h : items) out.append(h);
  return out;
}

py::list strings(std::initializer_list<const char*> items) {
  py::list out;
  for (const char* s : items) out.append(py::str(s));
  return out;
}

// The table block around a rendered table (70 characters before it, 36 after),
// joined as Python text: the rendered table is not taken through UTF-8.
py::object table_block(py::handle rendered) {
  return py::str("\n                <div class=\"my-table-container\">\n                    ") + py::str(rendered) +
         py::str("\n                </div>\n            ");
}

// The framework's layout blocks and components, looked up once per page.
struct Gradio {
  explicit Gradio(py::handle gr)
      : Blocks(gr.attr("Blocks")), Tab(gr.attr("Tab")), Row(gr.attr("Row")), Column(gr.attr("Column")),
        Accordion(gr.attr("Accordion")), Markdown(gr.attr("Markdown")), File(gr.attr("File")),
        Button(gr.attr("Button")), Dropdown(gr.attr("Dropdown")), Radio(gr.attr("Radio")), Slider(gr.attr("Slider")),
        Checkbox(gr.attr("Checkbox")), CheckboxGroup(gr.attr("CheckboxGroup")), Textbox(gr.attr("Textbox")),
        TextArea(gr.attr("TextArea")), html_(gr.attr("HTML")) {}

  py::object Blocks, Tab, Row, Column, Accordion, Markdown, File, Button, Dropdown, Radio, Slider, Checkbox,
      CheckboxGroup, Textbox, TextArea;

  // Gradio 6 draws an HTML block without padding unless asked; the page's
  // previews, tables and licence view keep theirs.
  template <class... A>
  py::object HTML(A&&... args) const {
    return html_(std::forward<A>(args)..., "padding"_a = true);
  }

 private:
  py::object html_;
};

// The English table's preview, in an accordion that starts closed.
py::object english_table_preview(const Gradio& gr) {
  py::object preview;
  with(gr.Accordion("label"_a = "英語dataframe", "open"_a = false), [&](py::handle) { preview = gr.HTML(); });
  return preview;
}

// ---------------------------------------------------------------- header

// The heading's colour is written without quotes: a quoted colour is not valid
// CSS, and browsers would drop it and show the heading in the default colour.
const char* const kHeader =
    "\n            <h1 style=\"color:darkblue; font-family :'Arial', sans-serif;font-size:36px;\">"
    " Tovanic web\u3000- Transcribe & Edit - </h1>"
    "\n            <p style=\"color:gray; letter-spacing:0.05em;\">"
    "OpenAIのfaster-whisperを使っています。字幕の区切りを必ずピリオドにできるのがこのアプリの特徴です。"
    "それにより翻訳精度が保たれます。</p>"
    "\n            ";

void build_header(const Gradio& gr) { gr.Markdown(kHeader); }

// ---------------------------------------------------------------- 文字起こし

const char* const kHelpTranscribe =
    "> 字幕ファイル（srtファイル）、テキストファイル2種、Google翻訳用ワード、エクセルファイルが表示されます。"
    "Google翻訳用のファイルが必要な場合はアコーディオンを開いてね。";

// The file list's element on the page, which the page's own script finds.
const char* const kFileListId = "upload_file_list";

struct TranscriptionTab {
  py::object param1, file_dropdown, exec_btn, t1_clear_Button, param2, param3, param4, param0, param5, param6;
  py::object doc_download_path, reversal_button, reversal_info, main_files_path;
  py::object Dammy_Fiiles;  // hidden: [word list JSON, SRT] of the last transcription, for the restore button
  py::object result_srt_content, result_txt_nr_content, result_txt_r_content;
};

TranscriptionTab build_transcription_tab(const Gradio& gr, py::handle mod) {
  TranscriptionTab t;
  with(gr.Tab("文字起こし", "elem_classes"_a = "Tab1"), [&](py::handle) {
    gr.Markdown(kHelpTranscribe);
    with(gr.Row(), [&](py::handle) {
      with(gr.Column(), [&](py::handle) {
        t.param1 =
            gr.File("label"_a = "ファイルをアップロードしてね", "type"_a = "filepath", "file_count"_a = "multiple");
        // Any name the folder holds when the button is pressed is taken, listed
        // on this page yet or not; the transcription checks that it is there.
        t.file_dropdown = gr.Dropdown("label"_a = "処理するファイルを選択", "choices"_a = mod.attr("get_saved_files")(),
                                      "allow_custom_value"_a = true, "elem_id"_a = kFileListId);
        with(gr.Row(), [&](py::handle) {
          t.exec_btn = gr.Button("データファイルの作成", "variant"_a = "primary");
          t.t1_clear_Button = gr.Button("value"_a = "クリア");
        });
        t.param2 = gr.Dropdown(strings({"medium", "large-v1", "large-v2", "large-v3-turbo", "large-v3"}),
                               "label"_a = "モデルを選ぶ", "value"_a = "large-v2");
        t.param3 = gr.Radio(strings({"int8", "float16", "float32", "int8_float16", "int8_float32"}),
                            "label"_a = "演算方法を選ぶ", "value"_a = "float32");
        with(gr.Row(), [&](py::handle) {
          t.param4 = gr.Radio(strings({"英語"}), "label"_a = "言語を選ぶ", "value"_a = "英語");
          t.param0 = gr.Radio(strings({"cuda", "cpu"}), "label"_a = "デバイスを選択してください。", "value"_a = "cuda");
        });
        // Gradio 6 shows a slider's reset button only when asked for it.
        t.param5 = gr.Slider("label"_a = "ビームサイズ", "value"_a = 5, "minimum"_a = 1, "maximum"_a = 10, "step"_a = 1,
                             "buttons"_a = strings({"reset"}));
        t.param6 = gr.Checkbox("label"_a = "Vad-Filterの使用", "value"_a = true);
        with(gr.Accordion("label"_a = "Google翻訳用docs", "open"_a = false), [&](py::handle) {
          t.doc_download_path = gr.File("label"_a = "Wordファイルのダウンロード", "file_count"_a = "multiple");
        });
      });
      with(gr.Column(), [&](py::handle) {
        t.reversal_button = gr.Button("value"_a = "ファイルの復活");
        t.reversal_info = gr.Textbox("label"_a = "文字起こしコメント",
                                     "placeholder"_a = "whisperファイルの復活の要否に関する情報です。");
        t.main_files_path = gr.File("label"_a = "SRT,TXT(NR,R)ファイルのダウンロード", "file_count"_a = "multiple");
        t.Dammy_Fiiles = gr.File("file_count"_a = "multiple", "visible"_a = false);
        with(gr.Column(), [&](py::handle) {
          t.result_srt_content = gr.TextArea("label"_a = "SRTファイルの内容を表示", "autoscroll"_a = false,
                                             "buttons"_a = strings({"copy"}));
          t.result_txt_nr_content = gr.TextArea("label"_a = "「改行なし（NR）」のTXTファイルの内容を表示",
                                                "autoscroll"_a = false, "buttons"_a = strings({"copy"}));
          t.result_txt_r_content = gr.TextArea("label"_a = "ピリオド区切りで「改行した（R）」のTXTファイルの内容を表示",
                                               "autoscroll"_a = false, "buttons"_a = strings({"copy"}));
        });
      });
    });
  });
  return t;
}

// The components of the first translation-help tab that the transcription
// tab's events write: a transcription fills the previews, the base name, the
// hidden SRT path and the table; a new upload empties those, the pasted
// translations and the made files.
struct TranscriptTargets {
  py::object filename_output, translate_srt, translate_nr_txt, translate_r_txt, dummy;
  py::object html_srt, html_nr_txt, html_r_txt, ui_builder_df, download_translated_files, button2_df;
};

// The file dropdown's update from the upload folder's listing, made for each page.
py::object make_update_file_dropdown(py::handle mod) {
  return nested(mod, "update_file_dropdown", {}, [](py::handle m, const Args&) {
    py::list file_list(m.attr("get_saved_files")());
    py::object update = m.attr("gr").attr("update");
    if (!file_list.empty()) return update("choices"_a = file_list, "value"_a = file_list[0]);
    return update("choices"_a = py::list(), "value"_a = py::none());
  });
}

// The file dropdown's choices from the upload folder's listing as it is now,
// made for each page: the chosen name stays chosen while the folder holds it.
py::object make_refresh_file_dropdown(py::handle mod) {
  return nested(mod, "refresh_file_dropdown", {"chosen"}, [](py::handle m, const Args& a) {
    py::list file_list(m.attr("get_saved_files")());
    py::object update = m.attr("gr").attr("update");
    if (a[0].is_none() || !file_list.contains(a[0])) return update("choices"_a = file_list, "value"_a = py::none());
    return update("choices"_a = file_list);
  });
}

// Run in the browser once an upload has selected its file. While the list's
// text box has the keyboard focus (the list opened, or closed with Esc), the
// list shows no new value: it keeps the text it had, and text typed there
// becomes its value when the box is left. So the box is given the chosen name
// and left: the upload's file is what the list shows and what it sends. Only
// this page runs it; other pages' lists keep their choice.
std::string show_upload_choice() {
  return std::string(R"js((chosen) => {
  const box = document.querySelector("#)js") +
         kFileListId + R"js( input");
  if (!box || box !== document.activeElement || chosen == null) return;
  box.value = chosen;
  box.dispatchEvent(new Event("input", {bubbles: true}));
  box.blur();
})js";
}

// The tab's events, among them the page's load event (it selects the upload
// folder's first entry). They write components of the first translation-help
// tab, so they are wired once that tab exists.
void wire_transcription_tab(py::handle mod, py::handle page, const TranscriptionTab& t, const TranscriptTargets& t2) {
  py::object update_file_dropdown = make_update_file_dropdown(mod);
  py::object t1_clear = nested(mod, "t1_clear", {}, [update_file_dropdown](py::handle m, const Args&) {
    py::object table = glue::workbook::empty_html_table(m);
    py::object dropdown = update_file_dropdown();
    py::str empty("");
    return py::object(py::make_tuple(empty, py::none(), empty, empty, empty, py::list(), py::list(), empty, empty,
                                     empty, empty, empty, table, dropdown, py::list()));
  });
  py::tuple cleared_results(17);
  cleared_results[0] = py::str("");
  for (size_t i = 1; i < 17; ++i) cleared_results[i] = py::none();
  py::object param1_change_clear = nested(mod, "param1_change_clear", {}, [cleared_results](py::handle, const Args&) {
    return py::object(cleared_results);
  });

  // Where a transcription's results go; the restore button fills the same
  // places but the hidden pair. A new upload empties them and tab 2's pasted
  // translations and made files.
  py::list transcription_outputs =
      list_of({t.reversal_info, t.result_srt_content, t.result_txt_nr_content, t.result_txt_r_content,
               t.main_files_path, t.doc_download_path, t2.html_srt, t2.html_nr_txt, t2.html_r_txt, t2.filename_output,
               t2.dummy, t2.ui_builder_df});
  py::list all_transcription_outputs = transcription_outputs + list_of({t.Dammy_Fiiles});
  py::list upload_cleared = transcription_outputs + list_of({t2.translate_srt, t2.translate_nr_txt, t2.translate_r_txt,
                                                             t2.download_translated_files, t2.button2_df});

  py::object uploaded = t.param1.attr("upload")("fn"_a = mod.attr("upload_and_save_files"), "inputs"_a = t.param1,
                                                "outputs"_a = t.file_dropdown);
  t.param1.attr("change")("fn"_a = param1_change_clear, "inputs"_a = py::list(), "outputs"_a = upload_cleared);
  page.attr("load")("fn"_a = mod.attr("select_first_file_on_start"), "inputs"_a = py::list(),
                    "outputs"_a = t.file_dropdown);
  py::object executed = t.exec_btn.attr("click")(
      "fn"_a = mod.attr("t1").attr("run_with_progress"),
      "inputs"_a = list_of({t.file_dropdown, t.param2, t.param3, t.param4, t.param5, t.param6, t.param0}),
      "outputs"_a = all_transcription_outputs);
  t.reversal_button.attr("click")("fn"_a = mod.attr("json_rv").attr("run_spacy2"),
                                  "inputs"_a = list_of({t.Dammy_Fiiles}), "outputs"_a = transcription_outputs);
  t.t1_clear_Button.attr("click")(
      "fn"_a = t1_clear, "inputs"_a = py::list(),
      "outputs"_a =
          list_of({t.reversal_info, t.param1, t.result_srt_content, t.result_txt_nr_content, t.result_txt_r_content,
                   t.main_files_path, t.doc_download_path, t2.html_srt, t2.html_nr_txt, t2.html_r_txt,
                   t2.filename_output, t2.dummy, t2.ui_builder_df, t.file_dropdown, t.Dammy_Fiiles}));
  // The list follows the folder: it is read anew when the user opens it and
  // after a transcription (which moves its upload away); a file that reached
  // the folder in the meantime (another page's upload, a copy) is offered.
  py::object refresh_file_dropdown = make_refresh_file_dropdown(mod);
  t.file_dropdown.attr("focus")("fn"_a = refresh_file_dropdown, "inputs"_a = t.file_dropdown,
                                "outputs"_a = t.file_dropdown, "show_progress"_a = "hidden");
  executed.attr("then")("fn"_a = refresh_file_dropdown, "inputs"_a = t.file_dropdown, "outputs"_a = t.file_dropdown,
                        "show_progress"_a = "hidden");
  uploaded.attr("success")("fn"_a = py::none(), "inputs"_a = t.file_dropdown, "outputs"_a = py::list(),
                           "js"_a = show_upload_choice(), "show_progress"_a = "hidden");
}

// ---------------------------------------------------------------- 翻訳お手伝い①

const char* const kHelpTranslate1 =
    "> 文字起こし直後に行う翻訳ファイル作成を手伝います。翻訳文を貼り付けて日本語ファイルを作ります。"
    "SRTファイルを作成するときは、同時に日英字幕が記載されたExcelファイルも作成されます。";

struct FirstTranslationTab : TranscriptTargets {
  py::object extension_choices, generate_files_button, t2_clear_button;
};

FirstTranslationTab build_first_translation_tab(const Gradio& gr) {
  FirstTranslationTab t;
  with(gr.Tab("翻訳お手伝い①"), [&](py::handle) {
    gr.Markdown(kHelpTranslate1);
    with(gr.Column(), [&](py::handle) {
      t.filename_output = gr.Textbox("label"_a = "ファイルのベースネーム",
                                     "placeholder"_a = "ファイル名が空、または間違っているときは記入してね。");
      t.extension_choices = gr.CheckboxGroup(strings({"srt", "txt(nr)", "txt(r)"}), "value"_a = strings({"srt"}),
                                             "label"_a = "ファイルの種類を選んで下さい。");
    });
    with(gr.Column(), [&](py::handle) {
      gr.Markdown("ここに翻訳コピーを貼り付けます。");
      with(gr.Row(), [&](py::handle) {
        t.translate_srt = gr.TextArea("label"_a = "Translate Content for _ja.srt", "visible"_a = true);
        t.translate_nr_txt = gr.TextArea("label"_a = "Translate Content for _NR_ja.txt", "visible"_a = false);
        t.translate_r_txt = gr.TextArea("label"_a = "Translate Content for _R_ja.txt", "visible"_a = false);
        t.dummy = gr.Textbox("label"_a = "後で非表示", "visible"_a = false);
      });
      with(gr.Row(), [&](py::handle) {
        t.html_srt = gr.HTML("visible"_a = true);
        t.html_nr_txt = gr.HTML("visible"_a = false);
        t.html_r_txt = gr.HTML("visible"_a = false);
      });
      t.ui_builder_df = english_table_preview(gr);
    });
    with(gr.Row(), [&](py::handle) {
      t.generate_files_button = gr.Button("日本語ファイルの生成", "variant"_a = "primary");
      t.t2_clear_button = gr.Button("クリア");
    });
    t.download_translated_files = gr.File();
    t.button2_df = gr.HTML();
  });
  return t;
}

py::object t2_clear(py::handle m, const Args&) {
  py::object table = glue::workbook::empty_html_table(m);
  py::str empty("");
  return py::make_tuple(empty, empty, empty, py::list(), table);
}

void wire_first_translation_tab(py::handle mod, const FirstTranslationTab& t) {
  py::object update_visibility = nested(mod, "update_visibility", {"extensions"}, [mod, t](py::handle, const Args& a) {
    py::object update = mod.attr("gr").attr("update");
    auto shown = [&](const char* kind) { return update("visible"_a = a[0].contains(py::str(kind))); };
    py::dict records;
    records[t.translate_srt] = shown("srt");
    records[t.translate_nr_txt] = shown("txt(nr)");
    records[t.translate_r_txt] = shown("txt(r)");
    records[t.html_srt] = shown("srt");
    records[t.html_nr_txt] = shown("txt(nr)");
    records[t.html_r_txt] = shown("txt(r)");
    return py::object(records);
  });

  t.extension_choices.attr("change")("fn"_a = update_visibility, "inputs"_a = t.extension_choices,
                                     "outputs"_a = list_of({t.translate_srt, t.translate_nr_txt, t.translate_r_txt,
                                                            t.html_srt, t.html_nr_txt, t.html_r_txt}));
  t.generate_files_button.attr("click")("fn"_a = mod.attr("t2").attr("create_translate_files"),
                                        "inputs"_a = list_of({t.filename_output, t.translate_srt, t.translate_nr_txt,
                                                              t.translate_r_txt, t.extension_choices, t.dummy}),
                                        "outputs"_a = list_of({t.download_translated_files, t.button2_df}));
  t.t2_clear_button.attr("click")("fn"_a = nested(mod, "t2_clear", {}, t2_clear), "inputs"_a = py::list(),
                                  "outputs"_a = list_of({t.translate_srt, t.translate_nr_txt, t.translate_r_txt,
                                                         t.download_translated_files, t.button2_df}));
}

// ---------------------------------------------------------------- 配布字幕の再編

const char* const kHelpRegroup =
    "> \"ピリオドを基準に字幕ファイルを再編、翻訳に使います。ピリオド区切りのファイルは字幕の区切りが長くなるため、"
    "Subtitle Editなどのアプリで「長い文の自動分割機能」を使うと読みやすくなります。"
    "例えば、Sorvennaのvimeo動画に付属する字幕をピリオド区切りに再編し、さらに翻訳した字幕ファイルを作ります";

struct RegroupTab {
  py::object vtt_input, vtt_output_2, vtt_translated_file, t7_clear_button, t7_translate_button;
  py::object vtt_output_1, vtt_translated_content, dummy_file, t7_dataframe;
};

RegroupTab build_regroup_tab(const Gradio& gr) {
  RegroupTab t;
  with(gr.Tab("配布字幕の再編"), [&](py::handle) {
    gr.Markdown(kHelpRegroup);
    with(gr.Row("equal_height"_a = true), [&](py::handle) {
      t.vtt_input = gr.File("label"_a = "vtt/srtファイルをアップロードしてください。",
                            "file_types"_a = strings({".srt", ".vtt"}));
      with(gr.Column(), [&](py::handle) {
        t.vtt_output_2 =
            gr.File("label"_a = "ピリオド区切りの英語字幕ファイルとワードファイルです。", "file_count"_a = "multiple");
        t.vtt_translated_file = gr.File("label"_a = "ピリオド区切りの英文から作った日本語字幕ファイルです。");
      });
    });
    with(gr.Row(), [&](py::handle) {
      t.t7_clear_button = gr.Button("クリア");
      t.t7_translate_button = gr.Button("日本語vtt,srtの作成", "variant"_a = "primary");
    });
    with(gr.Row(), [&](py::handle) {
      t.vtt_output_1 = gr.HTML();
      t.vtt_translated_content = gr.TextArea("label"_a = "翻訳された字幕情報を貼り付けてください。");
      t.dummy_file = gr.File("visible"_a = false);
    });
    with(gr.Column(), [&](py::handle) { t.t7_dataframe = english_table_preview(gr); });
  });
  return t;
}

py::object t7_clear(py::handle m, const Args&) {
  py::object table = glue::workbook::empty_html_table(m);
  py::object n = py::none();
  return py::make_tuple(n, n, n, n, n, n, table);
}

void wire_regroup_tab(py::handle mod, const RegroupTab& t) {
  py::object t7 = mod.attr("t7");
  t.vtt_input.attr("upload")("fn"_a = t7.attr("process_file"), "inputs"_a = list_of({t.vtt_input}),
                             "outputs"_a = list_of({t.vtt_output_1, t.vtt_output_2, t.dummy_file, t.t7_dataframe}));
  t.t7_translate_button.attr("click")("fn"_a = t7.attr("vtt_translate"),
                                      "inputs"_a = list_of({t.vtt_input, t.vtt_translated_content, t.dummy_file}),
                                      "outputs"_a = list_of({t.vtt_translated_file}));
  t.t7_clear_button.attr("click")(
      "fn"_a = nested(mod, "t7_clear", {}, t7_clear), "inputs"_a = py::list(),
      "outputs"_a = list_of({t.vtt_input, t.vtt_translated_content, t.vtt_translated_file, t.vtt_output_1,
                             t.vtt_output_2, t.dummy_file, t.t7_dataframe}));
}

// ---------------------------------------------------------------- 翻訳お手伝い②

const char* const kHelpTranslate2 =
    ">ピリオドに基づく再編は含まれません。主にtxtファイル、ピリオド再編が不要なsrt,vttファイルが対象です。"
    "srt,vtt,txtのいずれかの英文ファイルをアップロードすると内容が表示されます。"
    "次にGoogle翻訳で得た翻訳をテキストエリアに入力します。"
    "「翻訳ファイルを作成」ボタンを押して、入力ファイルと同形式のファイルに保存します。"
    "ファイル名に _ja が付加されます。";

struct SecondTranslationTab {
  py::object file_input, t4_excel_path, output_file, t4_clear_button, translate_button, file_content;
  py::object translated_text, t4_dataframe;
};

SecondTranslationTab build_second_translation_tab(const Gradio& gr) {
  SecondTranslationTab t;
  with(gr.Tab("翻訳お手伝い②"), [&](py::handle) {
    gr.Markdown(kHelpTranslate2);
    with(gr.Row("equal_height"_a = true), [&](py::handle) {
      t.file_input = gr.File("label"_a = "Upload file", "file_count"_a = "single",
                             "file_types"_a = strings({".txt", ".srt", ".vtt"}));
      with(gr.Column(), [&](py::handle) {
        t.t4_excel_path = gr.File("label"_a = "Excel or Word file for Google translate", "type"_a = "filepath",
                                  "file_count"_a = "multiple");
        t.output_file = gr.File("label"_a = "Translated file", "type"_a = "filepath", "file_count"_a = "multiple");
      });
    });
    with(gr.Row(), [&](py::handle) {
      t.t4_clear_button = gr.Button("クリア");
      t.translate_button = gr.Button("翻訳ファイル作成", "variant"_a = "primary");
    });
    with(gr.Row(), [&](py::handle) {
      t.file_content = gr.HTML("label"_a = "File content");
      t.translated_text = gr.TextArea("label"_a = "Translated text");
    });
    with(gr.Column(), [&](py::handle) { t.t4_dataframe = english_table_preview(gr); });
  });
  return t;
}

py::object t4_clear(py::handle m, const Args&) {
  py::object table = glue::workbook::empty_html_table(m);
  return py::make_tuple(py::none(), py::str(""), py::str(""), py::list(), py::list(), table);
}

void wire_second_translation_tab(py::handle mod, const SecondTranslationTab& t) {
  py::object t4 = mod.attr("t4");
  t.file_input.attr("change")("fn"_a = t4.attr("display_file_content"), "inputs"_a = t.file_input,
                              "outputs"_a = list_of({t.file_content, t.t4_excel_path, t.t4_dataframe}));
  t.translate_button.attr("click")("fn"_a = t4.attr("translate"),
                                   "inputs"_a = list_of({t.file_input, t.translated_text}),
                                   "outputs"_a = t.output_file);
  t.t4_clear_button.attr("click")("fn"_a = nested(mod, "t4_clear", {}, t4_clear), "inputs"_a = py::list(),
                                  "outputs"_a = list_of({t.file_input, t.file_content, t.translated_text, t.output_file,
                                                         t.t4_excel_path, t.t4_dataframe}));
}

// ---------------------------------------------------------------- whisperファイルの復活

const char* const kHelpRevival =
    "> whisperがピリオドを打たなくなったSRTファイルの内容にピリオドを追加して、ピリオド区切りのファイルを生成します。";

struct RevivalTab {
  py::object jsonfile, srtfile, revj, json_execute, json_clear;
};

RevivalTab build_revival_tab(const Gradio& gr) {
  RevivalTab t;
  with(gr.Tab("whisperファイルの復活"), [&](py::handle) {
    gr.Markdown(kHelpRevival);
    with(gr.Row("equal_height"_a = true), [&](py::handle) {
      with(gr.Column(), [&](py::handle) {
        t.jsonfile = gr.File("label"_a = "jsonファイルをアップロードしてください。", "type"_a = "filepath",
                             "file_count"_a = "multiple", "file_types"_a = strings({".json"}));
        t.srtfile = gr.File("label"_a = "srtファイルをアップロードしてください。", "type"_a = "filepath",
                            "file_count"_a = "multiple", "file_types"_a = strings({".srt"}));
      });
      t.revj = gr.File("label"_a = "修復後のファイルです。", "type"_a = "filepath", "file_count"_a = "multiple");
    });
    with(gr.Row(), [&](py::handle) {
      t.json_execute = gr.Button("ファイルの修復", "variant"_a = "primary");
      t.json_clear = gr.Button("クリア");
    });
  });
  return t;
}

py::object fn_j_clear(py::handle, const Args&) { return py::make_tuple(py::list(), py::list(), py::list()); }

void wire_revival_tab(py::handle mod, const RevivalTab& t) {
  t.json_clear.attr("click")("fn"_a = nested(mod, "fn_j_clear", {}, fn_j_clear), "inputs"_a = py::list(),
                             "outputs"_a = list_of({t.jsonfile, t.srtfile, t.revj}));
  t.json_execute.attr("click")("fn"_a = mod.attr("json_rv").attr("run_spacy"),
                               "inputs"_a = list_of({t.jsonfile, t.srtfile}), "outputs"_a = t.revj);
}

// ---------------------------------------------------------------- Word/Excel↔SRT/VTT/TXT

const char* const kHelpOfficeBack =
    "> 日本語のword,Excelファイルをsrt/vtt/txt形式に戻すためのプログラムです。"
    "wordファイルは末尾が[_srt.xlsx][_vtt.xlsx][_txtnr.docx],[_txtr.docx]、"
    "あるいは[_srt (1).xlsx]のように（1）の付加された日本語ファイルが対象です。"
    "複数のファイルを一度に扱えますが、アップロードは1回で行う必要があります。";
const char* const kHelpOfficeForward =
    "> 翻訳準備として、英語のsrt,vttあるいはtxtファイルをword,excel形式に変換するためのプログラムです。"
    "srt,vttまたはtxtファイルは末尾が[.srt][.vtt][_NR.txt][_R.txt]のファイルのみ入力できます。"
    "複数のファイルを一度に扱えますが、アップロードは1回で行う必要があります。";

struct OfficeTab {
  py::object to_srttxt_input, to_srttxt_output, to_srttxt_button, to_srttxt_clear_button;
  py::object various_file_input, output_doc_files, submit_transform_button, clear_transform_button;
};

OfficeTab build_office_tab(const Gradio& gr) {
  OfficeTab t;
  with(gr.Tab("Word/Excel↔SRT/VTT/TXT"), [&](py::handle) {
    gr.Markdown(kHelpOfficeBack);
    with(gr.Column(), [&](py::handle) {
      with(gr.Row(), [&](py::handle) {
        t.to_srttxt_input = gr.File("label"_a = "Upload docx/xlsx for srt/txt", "file_count"_a = "multiple",
                                    "type"_a = "filepath", "file_types"_a = strings({".docx", ".xlsx"}));
        t.to_srttxt_output = gr.File("label"_a = "Converted srt/vtt/txt");
      });
      with(gr.Row(), [&](py::handle) {
        t.to_srttxt_button = gr.Button("DOCX/XLSX\u3000→\u3000SRT/TXT", "variant"_a = "primary");
        t.to_srttxt_clear_button = gr.Button("クリア");
      });
    });
    gr.Markdown(kHelpOfficeForward);
    with(gr.Row(), [&](py::handle) {
      t.various_file_input = gr.File("file_count"_a = "multiple", "label"_a = "Upload srt/vtt/txt for docx/xlsx",
                                     "file_types"_a = strings({".srt", ".vtt", ".txt"}));
      t.output_doc_files = gr.File("file_count"_a = "multiple", "label"_a = "Converted doc/xlsx");
    });
    with(gr.Row(), [&](py::handle) {
      t.submit_transform_button = gr.Button("SRT/VTT/TXT\u3000→\u3000DOCX/XLSX", "variant"_a = "primary");
      t.clear_transform_button = gr.Button("クリア");
    });
  });
  return t;
}

void wire_office_tab(py::handle mod, const OfficeTab& t) {
  py::object t5 = mod.attr("t5");
  t.to_srttxt_button.attr("click")("fn"_a = t5.attr("convert_docx_to_srttxt"), "inputs"_a = t.to_srttxt_input,
                                   "outputs"_a = t.to_srttxt_output);
  t.to_srttxt_clear_button.attr("click")("fn"_a = t5.attr("clear_inputs"), "inputs"_a = py::list(),
                                         "outputs"_a = list_of({t.to_srttxt_input, t.to_srttxt_output}));
  t.submit_transform_button.attr("click")(t5.attr("process_doc_files"), "inputs"_a = t.various_file_input,
                                          "outputs"_a = t.output_doc_files);
  t.clear_transform_button.attr("click")(t5.attr("clear_both"), "inputs"_a = py::none(),
                                         "outputs"_a = list_of({t.various_file_input, t.output_doc_files}));
}

// ---------------------------------------------------------------- 日本語srt/vttの句点分割

const char* const kHelpSplit =
    "> 日本語字幕ファイルを句点分割します。セグメントが長すぎる字幕に使ってみましょう。"
    "これでも長い場合はSubtitle Editをご利用ください。";

struct CaptionSplitTab {
  py::object clear_btn, split;  // split: the event of the split button
};

// The tab's two buttons are wired inside it.
CaptionSplitTab build_caption_split_tab(const Gradio& gr, py::handle mod) {
  CaptionSplitTab t;
  with(gr.Tab("日本語srt/vttの句点分割"), [&](py::handle) {
    gr.Markdown(kHelpSplit);
    py::object input_files, output_files, process_btn;
    with(gr.Row(), [&](py::handle) {
      input_files = gr.File("label"_a = "Upload SRT/VTT Files", "file_count"_a = "multiple",
                            "file_types"_a = strings({".srt", ".vtt"}));
      output_files = gr.File("label"_a = "Download SRT/VTT Files");
    });
    with(gr.Row(), [&](py::handle) {
      process_btn = gr.Button("句点分割", "variant"_a = "primary");
      t.clear_btn = gr.Button("Clear");
    });
    py::object t8 = mod.attr("t8");
    t.split = process_btn.attr("click")(t8.attr("process_and_display"), "inputs"_a = list_of({input_files}),
                                        "outputs"_a = list_of({output_files}));
    t.clear_btn.attr("click")(t8.attr("clear_files"), "outputs"_a = list_of({input_files, output_files}));
  });
  return t;
}

// "Clear" also cancels a split still running on the page: its files would
// otherwise arrive after the clear and fill the download list again. Wired
// after every other event, so the events before keep their numbers.
void wire_caption_split_cancel(const CaptionSplitTab& t) {
  t.clear_btn.attr("click")("fn"_a = py::none(), "inputs"_a = py::none(), "outputs"_a = py::none(),
                            "cancels"_a = list_of({t.split}));
}

// ---------------------------------------------------------------- SRT/VTT→Excel(2言語)

const char* const kHelpWorkbook =
    "> 英語と日本語を並べて読むためのツールです。文字起こしの際に作成できるexcelファイルと同じです。"
    "2つのsrtファイルはタイムスタンプが一致している必要があります。";

struct WorkbookTab {
  py::object lang_for_xls_choice, english_file, japanese_file, submit_button, clear_button, excel_output;
  py::object dataframe_output;
};

// The clear button and the mode choice are wired inside the tab; the build
// button later, by wire_workbook_button.
WorkbookTab build_workbook_tab(const Gradio& gr, py::handle mod) {
  WorkbookTab t;
  with(gr.Tab("SRT/VTT→Excel(2言語)"), [&](py::handle) {
    gr.Markdown(kHelpWorkbook);
    t.lang_for_xls_choice = gr.Radio("choices"_a = strings({"English and Japanese", "only English", "only Japanese"}),
                                     "label"_a = "どんなExcelファイルを作りますか？", "interactive"_a = true,
                                     "value"_a = "English and Japanese");
    with(gr.Row("equal_height"_a = true), [&](py::handle) {
      t.english_file = gr.File("label"_a = "英語のSRT,VTTファイルをアップロード", "visible"_a = true,
                               "file_types"_a = strings({".srt", ".vtt"}));
      t.japanese_file = gr.File("label"_a = "日本語のSRT,VTTファイルをアップロード", "visible"_a = true,
                                "file_types"_a = strings({".srt", ".vtt"}));
    });
    with(gr.Row(), [&](py::handle) {
      t.submit_button = gr.Button("Excelファイル作成", "variant"_a = "primary");
      t.clear_button = gr.Button("クリア");
    });
    t.excel_output = gr.File("label"_a = "Excelファイルをダウンロード。");
    t.dataframe_output = gr.HTML();
    py::list outputs = list_of({t.english_file, t.japanese_file, t.dataframe_output, t.excel_output});
    py::object t3 = mod.attr("t3");
    t.clear_button.attr("click")("fn"_a = t3.attr("clear_all_files"), "outputs"_a = outputs);
    t.lang_for_xls_choice.attr("change")("fn"_a = t3.attr("update_visibility_and_clear"),
                                         "inputs"_a = list_of({t.lang_for_xls_choice}), "outputs"_a = outputs);
  });
  return t;
}

// The warning for a press of "Excelファイル作成" without the file the mode
// needs: which file to upload, Japanese first.
void warn_no_subtitle_file(bool english_only, bool japanese_only) {
  const char* ja = english_only ? "英語の" : japanese_only ? "日本語の" : "英語と日本語の";
  const char* en = english_only ? "the English" : japanese_only ? "the Japanese" : "the English and Japanese";
  glue::bridge::warn(std::string("字幕ファイルがアップロードされていません。") + ja +
                     "srt/vttファイルをアップロードしてください。(No subtitle file uploaded: upload " + en +
                     " .srt or .vtt file.)");
}

// process_files(english_file, japanese_file, choice): the workbook of the
// chosen mode and its table block; the empty table and no file when there is
// nothing to build (with a warning when the mode's file is missing).
py::object process_files(py::handle m, const Args& a) {
  py::handle english_file = a[0], japanese_file = a[1], choice = a[2];
  const bool english_only = choice.equal(py::str("only English"));
  const bool japanese_only = !english_only && choice.equal(py::str("only Japanese"));
  if (english_file.is_none() && japanese_file.is_none()) {
    warn_no_subtitle_file(english_only, japanese_only);
    return py::make_tuple(glue::workbook::empty_html_table(m), py::none());
  }
  py::object create = m.attr("t3").attr("create_excel_from_srt");
  py::object result;
  if (english_only)
    result = create("english_path"_a = english_file, "tail"_a = "");
  else if (japanese_only)
    result = create("japanese_path"_a = japanese_file, "tail"_a = "");
  else
    result = create("english_path"_a = english_file, "japanese_path"_a = japanese_file, "tail"_a = "");
  auto [excel_path, df] = glue::bridge::unpack2(result);
  if (excel_path.is_none() && df.is_none()) {
    if ((english_only && english_file.is_none()) || (japanese_only && japanese_file.is_none()))
      warn_no_subtitle_file(english_only, japanese_only);
    return py::make_tuple(glue::workbook::empty_html_table(m), py::none());
  }
  py::object rendered = m.attr("t1").attr("dataframe_to_html_table")(df);
  return py::make_tuple(table_block(rendered), excel_path);
}

void wire_workbook_button(py::handle mod, const WorkbookTab& t) {
  t.submit_button.attr("click")(
      "fn"_a = nested(mod, "process_files", {"english_file", "japanese_file", "choice"}, process_files),
      "inputs"_a = list_of({t.english_file, t.japanese_file, t.lang_for_xls_choice}),
      "outputs"_a = list_of({t.dataframe_output, t.excel_output}));
}

// ---------------------------------------------------------------- LICENSES

const char* const kHelpLicence = "> LICENSE条項です。お読みの上、ご利用ください。";

// The licence view's value is a function, so the framework renders
// LICENSES.md anew at every page load (an edit shows without a restart).
void build_licence_tab(const Gradio& gr, py::handle mod) {
  with(gr.Tab("LICENSES"), [&](py::handle) {
    gr.Markdown(kHelpLicence);
    py::object markdown2 = py::module_::import("markdown2");
    py::object load_md_to_html = nested(mod, "load_md_to_html", {}, [markdown2](py::handle, const Args&) {
      py::str content(core::fs::read_text("LICENSES.md"));
      py::list extras;
      extras.append("tables");
      py::object html_content = markdown2.attr("markdown")(content, "extras"_a = extras);
      return html_content;
    });
    gr.HTML(load_md_to_html);
  });
}

}  // namespace

// The tabs are built in the page's order. The events keep a fixed order, as
// an event's place in it is its number in the page's configuration (a client
// may call an event by that number): tabs 1 and 2 are wired once both exist
// (tab 1's events write tab 2's components), tab 7 and two events of tab 8
// inside their tabs, the remaining events after the licence view, and last
// the cancel of a running caption split by its tab's "Clear".
py::object build_page(py::handle m, const Args&) {
  const Gradio gr(m.attr("gr"));
  return with(gr.Blocks(), [&](py::handle UI) {
    build_header(gr);
    const TranscriptionTab transcription = build_transcription_tab(gr, m);
    const FirstTranslationTab translation1 = build_first_translation_tab(gr);
    wire_transcription_tab(m, UI, transcription, translation1);
    wire_first_translation_tab(m, translation1);
    const RegroupTab regroup = build_regroup_tab(gr);
    const SecondTranslationTab translation2 = build_second_translation_tab(gr);
    const RevivalTab revival = build_revival_tab(gr);
    const OfficeTab office = build_office_tab(gr);
    const CaptionSplitTab caption_split = build_caption_split_tab(gr, m);
    const WorkbookTab workbook = build_workbook_tab(gr, m);
    build_licence_tab(gr, m);

    wire_workbook_button(m, workbook);
    wire_second_translation_tab(m, translation2);
    wire_office_tab(m, office);
    wire_regroup_tab(m, regroup);
    wire_revival_tab(m, revival);
    wire_caption_split_cancel(caption_split);
  });
}

}  // namespace ui
