<?php
// The comparison endpoint of bench/http/sales.sh: the sales answer (type 101)
// of one station database, written as a PHP developer would write it: one
// persistent attachment per php-fpm worker (PDO Firebird, ATTR_PERSISTENT),
// the statements the service runs for a period filter (the shift list, the
// logins of the period, the run of the period's sale numbers, the receipts of
// that run, the sales), rows built as arrays and written with json_encode.
// Compression is the worker's (gzip at level 6 when the client accepts it,
// written as the rows are; nginx buffers the answer, see php-fpm.sh).
// With the FastCGI parameter KORU_OFFICE_DSN (an office database) it answers
// as the service's office mode does: the office's station list read first
// (the service's office query, a persistent attachment of its own), each
// listed station named in the answer; the bench's office lists the one
// station, whose rows are those of KORU_DSN.
//
// Asked as /GetJson?JType=101&BDateTime=...&EDateTime=...; the database comes
// from the FastCGI parameters KORU_DSN (a PDO Firebird DSN: a file, opened
// embedded, or host/port:file through a server) and KORU_FB_USER /
// KORU_FB_PASSWORD (php-fpm's environment).
//
// Where it departs from the service's statements: PDO returns a TIMESTAMP as
// text without its fraction, so the sales and the logins carry their
// milliseconds in one column more (EXTRACT(MILLISECOND ...)); and a named
// parameter is bound once per place it stands in (:B1/:B2), as PDO wants.

// Numbers with 15 significant digits, as the service writes them (a DOUBLE
// such as 8.357850000000001 is 8.35785 there).
ini_set('serialize_precision', '15');

// The record bound of the service's bench root (MaxRecordsLimit=1000, in
// thousands), plus the row that would fail it.
const LIMIT = 1000001;

$jtype = $_GET['JType'] ?? '';
$bText = $_GET['BDateTime'] ?? '';
$eText = $_GET['EDateTime'] ?? '';
$b = DateTime::createFromFormat('!Y-m-d\TH:i:s', $bText) ?: DateTime::createFromFormat('!Y-m-d\TH:i:s.v', $bText);
$e = DateTime::createFromFormat('!Y-m-d\TH:i:s', $eText) ?: DateTime::createFromFormat('!Y-m-d\TH:i:s.v', $eText);
if ($jtype !== '101' || !$b || !$e) {
  http_response_code(400);
  header('Content-Type: application/json; charset=utf-8');
  echo json_encode(['Success' => false, 'Error' => 'JType=101, BDateTime and EDateTime are needed']);
  exit;
}
$beg = $b->format('Y-m-d H:i:s.v');
$end = $e->format('Y-m-d H:i:s.v');
// The service's period condition: typed literals, converted once.
$lit = fn(DateTime $t) => "TIMESTAMP '" . $t->format('Y/m/d H:i:s.v') . "'";
$condition = "(lt.Liter > 0 OR lt.Summa > 0) \r\nAND lt.DATA BETWEEN " . $lit($b) . " AND " . $lit($e);

$connect = fn(string $dsn) => new PDO($dsn . ';charset=UTF8', getenv('KORU_FB_USER') ?: 'SYSDBA',
                                     getenv('KORU_FB_PASSWORD') ?: '', [PDO::ATTR_PERSISTENT => true,
                                                                         PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
$mode = 'Сервер';
$stations = [['MOVRAName' => 'Bench']];
if (!empty($_SERVER['KORU_OFFICE_DSN'])) {
  $mode = 'Офис';
  $stations = [];
  $q = $connect($_SERVER['KORU_OFFICE_DSN'])->query(
    "SELECT  o.MOVRANUMBER, o.MOVRANAME, o.MOVRACODE, o.DBPATH \r\nFROM OFFICE o \r\n" .
    "WHERE o.ISDELETE = 0 AND USEFORREPORTS = 1\r\nORDER BY o.MOVRANUMBER");
  foreach ($q->fetchAll(PDO::FETCH_ASSOC) as $r)
    $stations[] = ['MOVRAName' => (string)$r['MOVRANAME'], 'MOVRANum' => (int)$r['MOVRANUMBER']];
}
$db = $connect($_SERVER['KORU_DSN']);

// The answer's text, compressed here when the client accepts gzip.
$gz = null;
if (preg_match('/\bgzip\b/i', $_SERVER['HTTP_ACCEPT_ENCODING'] ?? '')) {
  $gz = deflate_init(ZLIB_ENCODING_GZIP, ['level' => 6]);
  header('Content-Encoding: gzip');
  header('Vary: Accept-Encoding');
}
function out(string $s, bool $last = false): void {
  global $gz;
  echo $gz ? deflate_add($gz, $s, $last ? ZLIB_FINISH : ZLIB_NO_FLUSH) : $s;
}
// A stamp of the form the service writes: milliseconds and the zone offset.
function stamp(string $t, $ms): string {
  return DateTime::createFromFormat('Y-m-d H:i:s.v', $t . sprintf('.%03d', (int)$ms))->format('Y-m-d\TH:i:s.vP');
}

// The shifts that overlap the period, by their sale number ranges.
$q = $db->prepare("SELECT * FROM SMLOG sm WHERE SMNUM > 0\r\nAND (ENDTIME >= :BegDate AND BEGTIME <= :EndDate)\r\nORDER BY BEGTIME");
$q->execute([':BegDate' => $beg, ':EndDate' => $end]);
$shifts = [];
foreach ($q->fetchAll(PDO::FETCH_ASSOC) as $r) $shifts[] = [$r['INDEXSALE_BEG'], $r['INDEXSALE_END'], $r['SMNUM']];
function shiftOf(array $shifts, int $i): ?int {
  $lo = 0;
  $hi = count($shifts) - 1;
  while ($lo <= $hi) {
    $m = ($lo + $hi) >> 1;
    if ($i < $shifts[$m][0]) $hi = $m - 1;
    elseif ($i > $shifts[$m][1]) $lo = $m + 1;
    else return $shifts[$m][2];
  }
  return null;
}

// Logins per workplace in time order: the one in force when the period
// begins and those inside it; logins of one moment are one entry.
$q = $db->prepare(
  "SELECT h.USRNAME AS USERNAME, h.CLIENT, h.DATA, h.COMPNAME, EXTRACT(MILLISECOND FROM h.DATA) AS MS\r\n" .
  "FROM HISTAUTENF h\r\n" .
  "WHERE h.ISOK = 0 AND h.CLIENT IS NOT NULL AND h.DATA >= :B1 AND h.DATA <= :E1\r\n" .
  "UNION ALL\r\n" .
  "SELECT h.USRNAME, h.CLIENT, h.DATA, h.COMPNAME, EXTRACT(MILLISECOND FROM h.DATA)\r\n" .
  "FROM (SELECT b.CLIENT, MAX(b.DATA) AS LAST_DATA FROM HISTAUTENF b\r\n" .
  "      WHERE b.ISOK = 0 AND b.DATA < :B2 GROUP BY b.CLIENT) l\r\n" .
  "JOIN HISTAUTENF h ON h.CLIENT = l.CLIENT AND h.DATA = l.LAST_DATA AND h.ISOK = 0\r\n" .
  "WHERE l.LAST_DATA <= :E2\r\n" .
  "ORDER BY 2, 3");
$q->execute([':B1' => $beg, ':E1' => $end, ':B2' => $beg, ':E2' => $end]);
$logins = [];
foreach ($q as $r) {
  if ($r['CLIENT'] < 1) continue;
  $at = $r['DATA'] . sprintf('.%03d', (int)$r['MS']);
  $list = &$logins[$r['CLIENT']];
  $last = $list ? count($list) - 1 : -1;
  if ($last >= 0 && $list[$last][0] === $at) {
    if ($list[$last][1] !== $r['USERNAME']) $list[$last][1] .= ', ' . $r['USERNAME'];
  } else {
    $list[] = [$at, $r['USERNAME']];
  }
  unset($list);
}
// The login in force at a time (the workplace's first when none was yet).
function userAt(array $logins, int $client, string $t): ?string {
  if (!isset($logins[$client])) return null;
  $list = $logins[$client];
  $lo = 0;
  $hi = count($list);
  while ($lo < $hi) {
    $m = ($lo + $hi) >> 1;
    if ($list[$m][0] > $t) $hi = $m; else $lo = $m + 1;
  }
  return $list[max(0, $lo - 1)][1];
}

// The workplace of each sale: CLIENT of its newest receipt.
$q = $db->query("SELECT MIN(lt.INDEXSALE) AS LO, MAX(lt.INDEXSALE) AS HI FROM LOGTRAN lt\r\nWHERE $condition");
$range = $q->fetch(PDO::FETCH_ASSOC);
$q->closeCursor();
$clients = [];
if ($range['LO'] !== null) {
  $q = $db->prepare("SELECT b.INDEXSALE, b.CLIENT FROM BCHECK b\r\nWHERE b.INDEXSALE BETWEEN :Lo AND :Hi\r\nORDER BY b.INDEXSALE, b.DATA");
  $q->execute([':Lo' => $range['LO'], ':Hi' => $range['HI']]);
  while ($r = $q->fetch(PDO::FETCH_NUM)) $clients[$r[0]] = $r[1];
}

$q = $db->prepare(
  "SELECT FIRST :Limit\r\n" .
  "lt.Data, lt.Pokupatel, lt.VidOpl, lt.GSMName, lt.Liter, lt.GsmPrice, lt.INDEXSALE, lt.TRKNUM, lt.BasePrice\r\n" .
  ", lt.Summa, lt.BasePrice * lt.Liter AS BaseSumma, lt.plotn, lt.massa, lt.SILONUM\r\n" .
  ", IIF((lt.VIDOPL - lt.VIDOPL / 100 * 100 = 4) AND (CHAR_LENGTH(lt.IDCNT) > 0), IDCNT, NULL) AS CNT\r\n" .
  ", lt.SUBVIDOPL, EXTRACT(MILLISECOND FROM lt.Data) AS MS\r\n" .
  "FROM LOGTRAN lt\r\n" .
  "WHERE $condition\r\nORDER BY lt.DATA");
$q->execute([':Limit' => LIMIT]);

header('Content-Type: application/json; charset=utf-8');
$head = json_encode([
  'Mode' => $mode,
  'RepName' => 'Список отливов',
  'Encoding' => 'UTF-8',
  'DateTime' => (new DateTime())->format('Y-m-d\TH:i:s.vP'),
  'Request' => ['JType' => $jtype, 'BDateTime' => $bText, 'EDateTime' => $eText, 'Login' => 'demo', 'Password' => '***'],
  'RepSource' => 'VELKMOVRA',
]);
$station = json_encode($stations[0] ?? ['MOVRAName' => '']);
out(substr($head, 0, -1) . ',"Data":[' . substr($station, 0, -1) . ',"Data":[');
$out = '';
$n = 0;
while ($r = $q->fetch(PDO::FETCH_ASSOC)) {
  if (++$n >= LIMIT) {
    // Past the record bound: the service answers 406 before any row.
    http_response_code(406);
    exit;
  }
  $i = $r['INDEXSALE'];
  $row = [
    'Date' => stamp($r['DATA'], $r['MS']),
    'Kolvo' => (float)$r['LITER'],
    'Summa' => (float)$r['SUMMA'],
    'VO' => (int)$r['VIDOPL'],
  ];
  $sub = trim((string)$r['SUBVIDOPL']);
  if ($sub !== '' && preg_match('/^-?\d+$/', $sub)) $row['SubVO'] = (int)$sub;
  $row += [
    'GSMName' => (string)$r['GSMNAME'],
    'BasePrice' => (float)$r['BASEPRICE'],
    'GSMPrice' => (float)$r['GSMPRICE'],
    'BaseSumma' => round((float)$r['BASESUMMA'], 4),
    'TRKNum' => (int)$r['TRKNUM'],
    'TankNum' => (int)$r['SILONUM'],
    'Pokupatel' => (string)$r['POKUPATEL'],
    'Massa' => (float)$r['MASSA'],
    'Plotn' => (float)$r['PLOTN'],
  ];
  if ($r['CNT'] !== null) $row['Contragent'] = $r['CNT'];
  if (isset($clients[$i]) && ($u = userAt($logins, $clients[$i], $r['DATA'] . sprintf('.%03d', (int)$r['MS']))) !== null)
    $row['User'] = $u;
  if (($sm = shiftOf($shifts, $i)) !== null) $row['SmNum'] = $sm;
  $out .= ($n > 1 ? ',' : '') . json_encode($row);
  if (strlen($out) > 65536) {
    out($out);
    $out = '';
  }
}
out($out . ']}],"Success":true}', true);
