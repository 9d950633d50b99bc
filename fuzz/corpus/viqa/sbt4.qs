$Body
    Q7TR41K

//-----------------------------------------------------
$option
    AudioCh    = 1
    ResetPin   = 0
    HzFreq     = 3 Hz
    DynaLevel  = 64
    HzStart    = 0xFFFF
    NoDebounce = 0x0000
    PerformanceGuard = 0
    Sink       = 0x0000
    PullHigh   = 0xFFFF
    ChipOption = 25.4h8h10h40h80h

//-----------------------------------------------------
    HwACC      = ad6,VolCtrl
    DirectTG   = 3
    OutputPin  = 1
    Debounce   = 20 ms
    ForcedPin  = TG1:P00,TG2:P01,TG3:P02,O1:P03
    Loudness   = 1.00

$File
    "@WAV1@",AD6
    "@WAV2@",PCM10

//-----------------------------------------------------
$input
EnTG:TG1 TG2 TG3 

disTG:X   X   X   

HR2: TG1 /Rls_H TG3 

//-----------------------------------------------------
$output
DOV: 0 
OS_0008: 1 

//-----------------------------------------------------

//-----------------------------------------------------
$Path
    int gIdx2,OnOff,iVol ;
    const TG2gCnt = 3 ;

//-----------------------------------------------------
PowerOn( )
{
    DOV ;
    gIdx2 = 0 ; OnOff = 0 ; 
    iVol = 16 ; // VOL(16/16)
    if( iVol == 0)
        Vol(1);
    else
        Vol(iVol);
    SetAmpDrive(3/4) ;
    LVR(0) ;
    EnTG ;
}
Sleep( )
{
    DOV ;
}
//-----------------------------------------------------
TG1( ){ 

    EnTG ;
    //--------------
    // on/off
    //--------------
    if(OnOff==1) // if onoff = tg then stop
    {
        Stop ;
        goto TG1Exit ;
    }
    OnOff = 1 ;

    Repeat1:

    //-------------------------
    TG1G1:        // # Group1 
        //-------------------------
        //  steps     ( general ) 
        //-------------------------
        OS_0008;    PlayW(V1,9375);         // one.wav 
        goto TG1End ;

    //-------------------------
    TG1End:
    // EUR
    	  delay(4ms) ;      // prevent from WDT-RST
        goto Repeat1 ; 	// SBT.loop 
    TG1Exit:
        OnOff = 0 ;
}
//-----------------------------------------------------
TG2( ){ 

    HR2 ;
    OnOff = 0 ;

    //-------------------------
    // multiple groups
    //-------------------------
    gIdx2++ ;
    if(gIdx2>TG2gCnt)  gIdx2 = 1 ;

    Repeat2:

        switch(gIdx2){
        case   1: 	goto TG2G1 ;
        case   3: 	goto TG2G3 ;
        default: 
                    Stop ;
                    goto TG2End ;
        }
    //-------------------------
    TG2G1:        // # Group1 
        //-------------------------
        //  steps     ( general ) 
        //-------------------------
        OS_0008;    PlayW(V2,7813);         // two.wav 
        goto TG2End ;

    //-------------------------
    TG2G3:        // # Group3 
        //-------------------------
        //  steps     ( general ) 
        //-------------------------
        OS_0008; Delay(30);
        goto TG2End ;

    //-------------------------
    TG2End:
    // LHR
    delay(4ms) ; // prevent from WDT-RST
    if(TG2==0) goto Repeat2 ; // 0: pressed
    	  delay(4ms) ;      // prevent from WDT-RST
        goto Repeat2 ; 	// SBT.loop 
    TG2Exit:
}
//-----------------------------------------------------
TG3( ){ 

    if( iVol == 16 )
    {              
    }              
    else           
    {              
    	iVol += 1 ;
    }
    if( iVol == 0)
        Vol(1);
    else
        Vol(iVol);
}
Rls_H(){// released from  HI & HR
    Stop ;
    enTG ;
}
//-----------------------------------------------------
