/*
 * Loads a directory of CSV data files, described by a structure.xml, into a CoreNodeTree. load
 * reads the structure, picks a loader for a node entry from nodeLoaders by its type description,
 * and adds the node it returns under the entry's key. The loader goes file by file: it derives the
 * separator and, for the first file, the layout from the column header row, then turns each
 * further record into one sample and groups samples into chunks by the number in cell 0. Parsing
 * helpers throw LineError, which loadNode turns into a QVException naming file and line.
 */
#include "CSVInterface/CSVInterface.hpp"

#include "CSVColumns.hpp"
#include "CSVInterface/CSVRecordReader.hpp"
#include "CoreNode/ScopeWaveFields.hpp"
#include "CoreNode/qvData.hpp"
#include "FilesystemUtil.hpp"
#include "QVException.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>

namespace vextro {

namespace fs = boost::filesystem;
namespace pt = boost::property_tree;

namespace {

using Cells = CSVRecord;

/// The structure file nests root, group, node and its members; anything
/// far deeper is not one.
constexpr size_t structureMaxNesting = 16;

/// A failure of one line of a data file; load adds the file and line.
struct LineError {
  std::string message;
};

/// Cell parsing of one data file.
class CellParser {
public:
  explicit CellParser(char decimalPoint) : m_decimalPoint(decimalPoint) {}

  // The whole cell must be consumed, so "12a", " 12" and an empty cell all fail. from_chars also
  // refuses a value outside I: "300" fails for uint8_t and "-1" for an unsigned type. Messages
  // count cells from 1.
  template <class I> I integer(const Cells& cells, size_t index) const {
    const std::string_view cell = at(cells, index);
    I value{};
    const auto result = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    if (cell.empty() || result.ec != std::errc() || result.ptr != cell.data() + cell.size()) {
      throw LineError{"cell " + std::to_string(index + 1) + " '" + std::string(cell) +
                      "' is not an integer of the column's range"};
    }
    return value;
  }

  // from_chars takes only '.' as decimal point, whatever the global locale, so the file's own
  // point is replaced in a copy first: with ',' the cell "1,5" becomes "1.5". The message quotes
  // the cell as it stands in the file.
  double number(const Cells& cells, size_t index) const {
    std::string cell(at(cells, index));
    if (m_decimalPoint != '.') {
      std::replace(cell.begin(), cell.end(), m_decimalPoint, '.');
    }
    double value = 0.0;
    const auto result = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    if (cell.empty() || result.ec != std::errc() || result.ptr != cell.data() + cell.size()) {
      throw LineError{"cell " + std::to_string(index + 1) + " '" + std::string(cells[index]) + "' is not a number"};
    }
    return value;
  }

  template <class T, size_t N> void numbers(const Cells& cells, size_t first, T (&values)[N]) const {
    for (size_t k = 0; k < N; ++k) {
      if constexpr (std::is_floating_point<T>::value) {
        values[k] = static_cast<T>(number(cells, first + k));
      } else {
        values[k] = integer<T>(cells, first + k);
      }
    }
  }

private:
  static std::string_view at(const Cells& cells, size_t index) {
    if (index >= cells.size()) {
      throw LineError{"cell " + std::to_string(index + 1) + " missing, " + std::to_string(cells.size()) +
                      " found"};
    }
    return cells[index];
  }

  char m_decimalPoint;
};

void expectCells(const Cells& cells, size_t count) {
  if (cells.size() != count) {
    throw LineError{std::to_string(count) + " cells expected, " + std::to_string(cells.size()) + " found"};
  }
}

void expectAtLeastCells(const Cells& cells, size_t count) {
  if (cells.size() < count) {
    throw LineError{"at least " + std::to_string(count) + " cells expected, " + std::to_string(cells.size()) +
                    " found"};
  }
}

// ---- one row per element type, the chunk number in cell 0 ----

/// A row of a type with a column table.
template <class T> void parseRow(const Cells& c, const CellParser& p, T& s) {
  // Cell 0 is the chunk number, which loadNode reads itself, so a type with 3 columns needs
  // exactly 4 cells and its columns start at index 1.
  expectCells(c, 1 + csvcolumns::columnCount<T>());
  size_t index = 1;
  csvcolumns::forEachColumn<T>([&](const auto& column) {
    using Column = std::decay_t<decltype(column)>;
    using Cell = typename Column::CellType;
    auto& field = s.*column.member;
    if constexpr (std::is_same<Cell, std::string>::value) {
      field = c[index];
    } else if constexpr (std::is_floating_point<Cell>::value) {
      field = p.number(c, index);
    } else {
      // The cell type sets the accepted range; the member's own type may differ from it, hence the
      // cast.
      field = static_cast<typename Column::Member>(p.integer<Cell>(c, index));
    }
    ++index;
  });
}
void parseRow(const Cells& c, const CellParser&, std::string& s) {
  expectCells(c, 2);
  s = c[1];
}
void parseRow(const Cells& c, const CellParser& p, unsigned long& s) {
  expectCells(c, 2);
  s = p.integer<unsigned long>(c, 1);
}

/// The samples of a scope row from cell `first` on, `count` of them.
template <class Buffer>
void scopeSamples(const Cells& c, const CellParser& p, size_t first, Buffer& samples) {
  using S = typename Buffer::value_type;
  samples.resize(c.size() - first);
  for (size_t k = 0; k < samples.size(); ++k) {
    if constexpr (std::is_floating_point<S>::value) {
      samples[k] = static_cast<S>(p.number(c, first + k));
    } else {
      samples[k] = p.integer<S>(c, first + k);
    }
  }
}

// The count cell must state how many cells follow it: with countCell 6 and count 3 the record
// needs 10 cells. Callers first make sure of at least countCell + 1 cells, else the unsigned
// subtraction would wrap.
void expectScopeSamples(const Cells& c, size_t countCell, uint64_t count) {
  if (c.size() - countCell - 1 != count) {
    throw LineError{"sample count " + std::to_string(count) + " but " +
                    std::to_string(c.size() - countCell - 1) + " samples"};
  }
}

/// The field at cell `index` on, a four-channel field from four cells.
template <class T> void parseField(const Cells& c, const CellParser& p, size_t index, T& field) {
  if constexpr (std::is_array<T>::value) {
    p.numbers(c, index, field);
  } else if constexpr (std::is_floating_point<T>::value) {
    field = p.number(c, index);
  } else {
    field = p.integer<T>(c, index);
  }
}

void parseScopeRow(const Cells& c, const CellParser& p, qvScopeWave& s, bool timestamped) {
  s.timestamp = p.integer<uint64_t>(c, 1);
  if (!timestamped) {
    // The chunk number, one cell per field, the sample count.
    constexpr size_t countCell = 1 + std::size(csvOldScopeFields);
    expectAtLeastCells(c, countCell + 1);
    size_t index = 1;
    recordfields::forEachField<csvOldScopeFields>(
        [&](auto f) { parseField(c, p, index++, oldScopeValue(s.*f.member)); });
    const uint64_t count = p.integer<uint64_t>(c, countCell);
    expectScopeSamples(c, countCell, count);
    scopeSamples(c, p, countCell + 1, s.wave16);
    s.samplecount = static_cast<uint32_t>(count);
    return;
  }
  // The chunk number, the fields, the sample count.
  constexpr size_t countCell = 1 + recordfields::cellCount<csvScopeFields>();
  expectAtLeastCells(c, countCell + 1);
  size_t index = 1;
  recordfields::forEachField<csvScopeFields>([&](auto f) {
    using Type = typename decltype(f)::Type;
    parseField(c, p, index, s.*f.member);
    // An array field takes one cell per element, so a four-channel field moves the index by 4.
    index += recordfields::valueCount<Type>();
  });
  // The low two bits of sampleformat select the buffer: 0 is wave16, 1 is wave32, 2 is waveFloat.
  // Higher bits are ignored here, so 6 also means waveFloat. The value 3 has no buffer: its count
  // cell must be there but empty, which is why this case comes before the count is parsed, and
  // samplecount is not set from it.
  if ((s.sampleformat & 3) == 3) {
    expectCells(c, countCell + 1);
    if (!c[countCell].empty()) {
      throw LineError{"no samples expected for sample format 3"};
    }
    return;
  }
  const uint64_t count = p.integer<uint64_t>(c, countCell);
  expectScopeSamples(c, countCell, count);
  switch (s.sampleformat & 3) {
  case 0:
    scopeSamples(c, p, countCell + 1, s.wave16);
    break;
  case 1:
    scopeSamples(c, p, countCell + 1, s.wave32);
    break;
  default:
    scopeSamples(c, p, countCell + 1, s.waveFloat);
    break;
  }
  s.samplecount = static_cast<uint32_t>(count);
}

/// The column names the writer puts at the top of a file of this layout.
template <class T> std::vector<std::string> columnNames(const T& probe, bool timestamped) {
  // This must not occur in a column name, as the header row is split at it again below.
  const std::string separator = "\x1f";
  std::string row;
  CSVCells cells(row, separator, '.');
  // Calling the writer's own header function keeps the expected names equal to the written ones
  // without a second list.
  writeColumnHeader(cells, probe, timestamped);
  std::vector<std::string> names;
  row.pop_back();
  boost::algorithm::split(names, row, boost::algorithm::is_any_of(separator));
  while (!names.empty() && names.back().empty()) {
    names.pop_back();
  }
  return names;
}

/// The separator of a data file whose first line is `line`, when the line
/// is the column header row `names` (scope and result-wave rows may carry
/// empty cells after the names).
std::optional<std::string> separatorOf(const std::string& line, const std::vector<std::string>& names) {
  // names must hold at least two entries, because the separator is whatever text lies between the
  // first two: for names a, b and c the line a;b;c gives ";".
  if (line.compare(0, names[0].size(), names[0]) != 0) {
    return std::nullopt;
  }
  const size_t second = line.find(names[1], names[0].size());
  // An empty separator is refused: CSVRecordReader would match it at the same position again and
  // again and never finish the record.
  if (second == std::string::npos || second == names[0].size()) {
    return std::nullopt;
  }
  const std::string separator = line.substr(names[0].size(), second - names[0].size());
  Cells cells;
  CSVRecordReader reader(line, separator);
  reader.next(cells);
  if (cells.size() < names.size()) {
    return std::nullopt;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (cells[i] != names[i]) {
      return std::nullopt;
    }
  }
  return separator;
}

struct NodeFiles {
  std::string directory;
  std::vector<std::string> names;
  char decimalPoint;
};

std::string readWholeFile(const std::string& path) {
  // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
  // which loadNode passes over like an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Loads the rows of every file of a node into consecutive chunks, one per
/// run of equal chunk numbers; a node without rows gets one empty chunk.
template <class T> qvNode::Ptr_t loadNode(const NodeFiles& files) {
  // The node, the chunk and its number outlive the loop over the files, so a chunk may continue in
  // the next file: numbers 0, 0, 1 in the first and 1, 2 in the second give chunks of 2, 2 and 1
  // samples.
  std::shared_ptr<qvData<T>> node;
  typename qvData<T>::ChunkPtr_t chunk;
  std::optional<uint64_t> chunkNumber;
  const CellParser parser(files.decimalPoint);
  for (const std::string& name : files.names) {
    const std::string path = files.directory + "/" + name;
    const std::string text = readWholeFile(path);
    if (text.empty()) {
      continue;
    }
    const std::string firstLine = text.substr(0, text.find('\n'));
    // The first file's header row tells the two scope layouts apart; the
    // other files must have the same one.
    bool fileTimestamped = node ? node->timestamped() : true;
    std::optional<std::string> separator = separatorOf(firstLine, columnNames(T(), fileTimestamped));
    // Only the first non-empty file may fall back to the other layout; once node exists, its
    // layout is fixed. The separator is worked out anew for each file.
    if (!separator && !node) {
      fileTimestamped = false;
      separator = separatorOf(firstLine, columnNames(T(), fileTimestamped));
    }
    if (!separator) {
      QV_THROW(QVException("'" + path + "' does not begin with the column header row of its node type."));
    }
    if (!node) {
      node = std::make_shared<qvData<T>>(fileTimestamped);
    }
    CSVRecordReader reader(text, *separator);
    Cells cells;
    try {
      // Consumes the header row, which separatorOf has checked. A blank line further down is not
      // skipped: it comes back as one empty cell, which the row parsers refuse.
      reader.next(cells);
      while (reader.next(cells)) {
        T sample{};
        if constexpr (std::is_same<T, qvScopeWave>::value) {
          parseScopeRow(cells, parser, sample, node->timestamped());
        } else {
          parseRow(cells, parser, sample);
        }
        const uint64_t number = parser.integer<uint64_t>(cells, 0);
        // Only a change of number starts a chunk, so the numbers need be neither consecutive nor
        // sorted: 5, 5, 2, 5 gives three chunks.
        if (!chunk || number != *chunkNumber) {
          chunk = qvData<T>::Chunk_t::create();
          node->chunks().push_back(chunk);
          chunkNumber = number;
        }
        chunk->samples.push_back(std::move(sample));
      }
    } catch (const LineError& e) {
      QV_THROW(QVException("Failed to read '" + path + "' line " + std::to_string(reader.line()) + ": " +
                           e.message + "."));
    } catch (const std::exception& e) {
      QV_THROW(QVException("Failed to read '" + path + "' line " + std::to_string(reader.line()) + ": " +
                           e.what() + "."));
    }
  }
  // Reached when no file was listed or all were empty. With no header row to go by, the element
  // type decides the layout.
  if (!node) {
    node = std::make_shared<qvData<T>>(hasSampleTimestamp<T>);
  }
  if (node->empty()) {
    node->resize(1);
  }
  return node;
}

using NodeLoader = std::function<qvNode::Ptr_t(const NodeFiles&)>;

const std::map<std::string, NodeLoader>& nodeLoaders() {
  // The keys must equal the type descriptions that describeNode writes, as load looks them up by
  // exact text. The map is built once, on the first call; a new element type needs an entry here,
  // or load passes over its nodes.
  static const std::map<std::string, NodeLoader> loaders = {
      {"demod sample", loadNode<qvDemodSample>},           {"qvData string", loadNode<std::string>},
      {"qvData CoreInteger", loadNode<CoreInteger>},       {"qvData uint64_t", loadNode<unsigned long>},
      {"qvAuxInSample", loadNode<qvAuxInSample>},          {"qvDio sample", loadNode<qvDioSample>},
      {"qvData CoreDouble", loadNode<CoreDouble>},         {"qvData CoreComplex", loadNode<CoreComplex>},
      {"qvData CoreString", loadNode<CoreString>},         {"qvScopeWave", loadNode<qvScopeWave>},
      {"qvTreeChanged", loadNode<qvTreeChanged>},          {"CoreAsyncReply", loadNode<CoreAsyncReply>},
      {"impedance sample", loadNode<CoreImpedanceSample>}, {"counter sample", loadNode<CoreCounterSample>},
      {"trigger sample", loadNode<CoreTriggerSample>},
  };
  return loaders;
}

/// The data file names of a node: blank-separated, each once, none that
/// would reach outside the directory.
std::vector<std::string> fileNames(const std::string& list, const std::string& structurePath) {
  std::vector<std::string> tokens;
  boost::algorithm::split(tokens, list, boost::algorithm::is_any_of(" \t\r\n"),
                          boost::algorithm::token_compress_on);
  std::vector<std::string> names;
  for (const std::string& token : tokens) {
    // Blanks at either end of the list give empty tokens, and a repeated name would load the same
    // rows twice: " a.csv b.csv a.csv" gives a.csv and b.csv.
    if (token.empty() || std::find(names.begin(), names.end(), token) != names.end()) {
      continue;
    }
    if (token.find('/') != std::string::npos || token == "..") {
      QV_THROW(QVException("File name '" + token + "' in '" + structurePath + "' leaves its directory."));
    }
    names.push_back(token);
  }
  return names;
}

} // namespace

// Takes either a directory holding a structure.xml or the path of an .xml file. Nodes enter tree
// one at a time, so when a later entry throws, those loaded before it stay there.
void CSVInterface::load(const std::string& path, CoreNodeTree& tree, const std::string& localeName) {
  const char decimalPoint = localeDecimalPoint(localeName);
  m_structure.clear();
  boost::system::error_code ec;
  fs::path structurePath = fs::path(path) / "structure.xml";
  if (fs::is_regular_file(path, ec) && fs::path(path).extension() == ".xml") {
    structurePath = path;
  } else if (!fs::is_directory(path, ec) || !fs::exists(structurePath, ec)) {
    QV_THROW(QVException("enter correct path to directory!!!"));
  }
  try {
    util::filesystem::read_xml(structurePath, m_structure, pt::xml_parser::trim_whitespace,
                               structureMaxNesting);
  } catch (const pt::xml_parser_error& e) {
    QV_THROW(QVException("Failed to read '" + structurePath.string() + "': " + e.what()));
  }
  const auto root = m_structure.get_child_optional("root");
  if (!root) {
    QV_THROW(QVException("'" + structurePath.string() + "' has no element 'root'."));
  }
  const std::string directory = structurePath.parent_path().string();
  for (const auto& group : *root) {
    for (const auto& entry : group.second) {
      if (entry.first != "node") {
        continue;
      }
      const pt::ptree& node = entry.second;
      const std::string key = node.get("<xmlattr>.key", "-1");
      const auto chunkCount = node.get_optional<int64_t>("chunk_count");
      // Tested before the type, so an entry of unknown type with a bad count also ends the load.
      // The count is only validated; the chunks themselves come from the numbers in the rows.
      if (!chunkCount || *chunkCount < 0) {
        QV_THROW(
            QVException("Node '" + key + "' in '" + structurePath.string() + "' has no valid chunk count."));
      }
      const auto loader = nodeLoaders().find(node.get("type.<xmlattr>.description", "-1"));
      // An unknown type is passed over without an error. A key already in tree keeps its node, so
      // the first entry wins, and entries without a key compete for the single key "-1".
      if (loader == nodeLoaders().end() || tree.count(key)) {
        continue;
      }
      const NodeFiles files{directory, fileNames(node.get("files", ""), structurePath.string()),
                            decimalPoint};
      qvNode::Ptr_t loaded = loader->second(files);
      // CSVNodeVisitor writes chunk headers only for nodes with this flag, so a list of header
      // files restores it.
      loaded->setMultiChunk(!node.get("header_files", "").empty());
      tree.emplace(key, loaded);
    }
  }
}

} // namespace vextro
