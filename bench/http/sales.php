<?php
// The comparison endpoint of bench/http/sales.sh: the sales answer (type 101)
// of one station database, read with PDO over the same statements the
// service runs (shift list, the logins of the period, the receipts of the
// period's sale numbers, the sales) and written as the same JSON rows.
// Asked as /GetJson?JType=101&BDateTime=...&EDateTime=...; the database file
// comes from the FastCGI parameter KORU_STATION.

// The service's forms: dates with milliseconds and the zone offset, numbers
// with 15 significant digits, text with every non-ASCII character as
// an upper-case \u escape.
function stamp($t, $ms) {
  $at = strtotime($t);
  return str_replace(' ', 'T', substr($t, 0, 19)) . sprintf('.%03d', (int)$ms) . date('P', $at);
}

function num($v) {
  $v = (float)$v;
  if ($v == floor($v) && abs($v) < 1e15) return sprintf('%d', $v);
  return sprintf('%.15G', $v);
}

function str($s) {
  $u = mb_convert_encoding((string)$s, 'UTF-16BE', 'Windows-1251');
  $out = '"';
  for ($i = 0, $n = strlen($u); $i < $n; $i += 2) {
    $c = (ord($u[$i]) << 8) | ord($u[$i + 1]);
    if ($c == 0x22) $out .= '\\"';
    elseif ($c == 0x5C) $out .= '\\\\';
    elseif ($c >= 0x20 && $c < 0x7F) $out .= chr($c);
    else $out .= sprintf('\\u%04X', $c);
  }
  return $out . '"';
}

$beg = str_replace('T', ' ', $_GET['BDateTime'] ?? '2000-01-01T00:00:00');
$end = str_replace('T', ' ', $_GET['EDateTime'] ?? '2100-01-01T00:00:00');
if (($_GET['JType'] ?? '') !== '101') { http_response_code(400); exit; }

$db = new PDO('firebird:dbname=' . $_SERVER['KORU_STATION'] . ';charset=WIN1251', 'SYSDBA', '',
              [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);

// Shifts by their sale number ranges.
$shifts = [];
foreach ($db->query('SELECT SMNUM, INDEXSALE_BEG, INDEXSALE_END FROM SMLOG WHERE SMNUM > 0 ORDER BY SMNUM') as $r)
  $shifts[] = [(int)$r['INDEXSALE_BEG'], (int)$r['INDEXSALE_END'], (int)$r['SMNUM']];
function shiftOf($shifts, $i) {
  $lo = 0; $hi = count($shifts) - 1;
  while ($lo <= $hi) {
    $m = ($lo + $hi) >> 1;
    if ($i < $shifts[$m][0]) $hi = $m - 1;
    elseif ($i > $shifts[$m][1]) $lo = $m + 1;
    else return $shifts[$m][2];
  }
  return null;
}

// Logins per workplace in time order: the one in force before the period and
// those inside it.
$q = $db->prepare(
  "SELECT h.USRNAME AS USERNAME, h.CLIENT, h.DATA FROM HISTAUTENF h\n" .
  "WHERE h.ISOK = 0 AND h.CLIENT IS NOT NULL AND h.DATA >= :b1 AND h.DATA <= :e1\n" .
  "UNION ALL\n" .
  "SELECT h.USRNAME, h.CLIENT, h.DATA FROM (SELECT b.CLIENT, MAX(b.DATA) AS LAST_DATA FROM HISTAUTENF b\n" .
  "  WHERE b.ISOK = 0 AND b.DATA < :b2 GROUP BY b.CLIENT) l\n" .
  "JOIN HISTAUTENF h ON h.CLIENT = l.CLIENT AND h.DATA = l.LAST_DATA AND h.ISOK = 0\n" .
  "WHERE l.LAST_DATA <= :e2 ORDER BY 2, 3");
$q->execute([':b1' => $beg, ':e1' => $end, ':b2' => $beg, ':e2' => $end]);
$logins = [];
foreach ($q as $r) $logins[(int)$r['CLIENT']][] = [$r['DATA'], $r['USERNAME']];
function userAt($logins, $client, $t) {
  if (!isset($logins[$client])) return null;
  $user = null;
  foreach ($logins[$client] as [$at, $name]) {
    if ($at > $t) break;
    $user = $name;
  }
  return $user ?? $logins[$client][0][1];
}

$where = "WHERE (lt.Liter > 0 OR lt.Summa > 0) AND lt.DATA >= :b AND lt.DATA <= :e";
$q = $db->prepare("SELECT MIN(lt.INDEXSALE) AS LO, MAX(lt.INDEXSALE) AS HI FROM LOGTRAN lt $where");
$q->execute([':b' => $beg, ':e' => $end]);
$range = $q->fetch(PDO::FETCH_ASSOC);
$clients = [];
if ($range['LO'] !== null) {
  $q = $db->prepare("SELECT b.INDEXSALE, b.CLIENT FROM BCHECK b WHERE b.INDEXSALE BETWEEN :lo AND :hi ORDER BY b.INDEXSALE, b.DATA");
  $q->execute([':lo' => $range['LO'], ':hi' => $range['HI']]);
  foreach ($q as $r) $clients[(int)$r['INDEXSALE']] = (int)$r['CLIENT'];
}

$q = $db->prepare(
  "SELECT FIRST 1000000 EXTRACT(MILLISECOND FROM lt.Data) AS MS, lt.Data, lt.Pokupatel, lt.VidOpl, lt.GSMName, lt.KodGSM, lt.Liter, lt.GsmPrice, lt.INDEXSALE,\n" .
  " lt.TRKNUM, lt.BasePrice, lt.Summa, lt.BasePrice * lt.Liter AS BaseSumma, lt.plotn, lt.massa, lt.INN,\n" .
  " vddrv.Name AS Driver, lt.IDCar, lt.IDDrv, lt.PListNum, lt.SILONUM, lt.TRKDENSITY AS TRKDENS,\n" .
  " IIF((lt.VIDOPL - lt.VIDOPL / 100 * 100 = 4) AND (CHAR_LENGTH(lt.IDCNT) > 0), IDCNT, NULL) AS CNT,\n" .
  " lt.Id2Cnt, lt.IDCnt as TruckerName, lt.Inn as TruckerInn, lt.SUBVIDOPL\n" .
  "FROM LOGTRAN lt LEFT JOIN VDDRIVER vddrv ON vddrv.ID = lt.IDDRV\n$where ORDER BY lt.DATA");
$q->execute([':b' => $beg, ':e' => $end]);

header('Content-Type: application/json; charset=utf-8');
echo '{"Mode":', str("\xD1\xE5\xF0\xE2\xE5\xF0"), ',"RepName":', str("\xD1\xEF\xE8\xF1\xEE\xEA \xEE\xF2\xEB\xE8\xE2\xEE\xE2"),
  ',"Encoding":"UTF-8","DateTime":"', date('Y-m-d\TH:i:s.vP'), '","Request":{"JType":"101","BDateTime":', str($_GET['BDateTime'] ?? ''),
  ',"EDateTime":', str($_GET['EDateTime'] ?? ''), ',"Login":"demo","Password":"***"},"RepSource":"VELKMOVRA","Data":[{"MOVRAName":"Bench","Data":[';
$first = true;
$out = '';
while ($r = $q->fetch(PDO::FETCH_ASSOC)) {
  $i = (int)$r['INDEXSALE'];
  $row = '{"Date":"' . stamp($r['DATA'], $r['MS']) . '","Kolvo":' . num($r['LITER']) . ',"Summa":' . num($r['SUMMA']) .
         ',"VO":' . (int)$r['VIDOPL'];
  if ($r['SUBVIDOPL'] !== null && is_numeric(trim($r['SUBVIDOPL']))) $row .= ',"SubVO":' . (int)trim($r['SUBVIDOPL']);
  $row .= ',"GSMName":' . str($r['GSMNAME']) . ',"BasePrice":' . num($r['BASEPRICE']) . ',"GSMPrice":' .
          num($r['GSMPRICE']) . ',"BaseSumma":' . num($r['BASESUMMA']) . ',"TRKNum":' . (int)$r['TRKNUM'] .
          ',"TankNum":' . (int)$r['SILONUM'] . ',"Pokupatel":' . str($r['POKUPATEL']) . ',"Massa":' .
          num($r['MASSA']) . ',"Plotn":' . num($r['PLOTN']);
  if ($r['CNT'] !== null) $row .= ',"Contragent":' . str($r['CNT']);
  if (isset($clients[$i]) && ($u = userAt($logins, $clients[$i], $r['DATA'])) !== null) $row .= ',"User":' . str($u);
  if (($sm = shiftOf($shifts, $i)) !== null) $row .= ',"SmNum":' . $sm;
  $out .= ($first ? '' : ',') . $row . '}';
  $first = false;
  if (strlen($out) > 65536) { echo $out; $out = ''; }
}
echo $out, ']}],"Success":true}';
