<?php
// Router of the demo application service under PHP's built-in web server:
//   POST /wsa/wsa1        the SOAP endpoint
//   GET  /wsa/wsa1?wsdl   the service description
// Settings come from the environment (see demo/README.md).
declare(strict_types=1);

require_once __DIR__ . '/../lib/common.php';
require_once __DIR__ . '/ApplicationService.php';

$path = parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH);
$method = $_SERVER['REQUEST_METHOD'];
$wsdl = demo_wsdl(__DIR__ . '/../verzaanvraag.wsdl', ['ENDPOINT' => demo_setting('DEMO_ENDPOINT')],
                  'verzaanvraag.wsdl');

if ($method === 'GET' && $path === '/wsa/wsa1' && isset($_GET['wsdl'])) {
    demo_send_wsdl($wsdl);
} elseif ($method === 'POST' && $path === '/wsa/wsa1') {
    demo_handle_soap($wsdl, new ApplicationService(
        demo_setting('DEMO_APPLICATION_SERVICE_ID'),
        demo_setting('DEMO_APPLICATION_PASSWORD'),
        demo_state_dir(),
    ), 'urn:zarn:verzaanvraag:verzaanvraag');
} else {
    demo_not_found();
}
